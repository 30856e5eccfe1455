#include "db/engine.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLocale>

namespace {

// Every test starts with no remembered desk settings: the settings live in
// a folder of this test program's own (its environment points the user's
// configuration there), emptied before each test.
class TFreshSettings : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &) override
    {
        const QString tmp = qEnvironmentVariable("VELMARIX_TEST_TMP");
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (!tmp.isEmpty() && !config.isEmpty() && QDir::cleanPath(config).startsWith(QDir::cleanPath(tmp) + '/'))
            QDir(config).removeRecursively();
    }
};

}  // namespace

// Test main: a QApplication (offscreen for GUI tests) around GoogleTest.
int main(int argc, char **argv)
{
    TEngineShutdown engine;  // the last to go, after every connection
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TFreshSettings);
    return RUN_ALL_TESTS();
}
