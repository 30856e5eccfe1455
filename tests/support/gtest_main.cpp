#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

// Test main: a QApplication (offscreen for GUI tests) around GoogleTest.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
