#pragma once

#include "db/refcodes.h"

#include <QString>

#include <memory>

// A session opened on a database file, read transaction running, as the
// program's own connect would leave it.
std::unique_ptr<TDB> OpenSession(const QString &APath);

// Runs statements in one committed write transaction of ADB.
void ExecWrite(TDB &ADB, const QStringList &AStatements);

// Rows of a select on the read transaction, each as its values.
QList<VariantList> Rows(TDB &ADB, const QString &ASql, const QList<QPair<QString, Variant>> &AParams = {});
Variant Scalar(TDB &ADB, const QString &ASql, const QList<QPair<QString, Variant>> &AParams = {});
