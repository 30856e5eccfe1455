// Step 2 -> 3: the users get two flags, "Заблокирован" (USR_BLOCKED) and
// "Сменить пароль при входе" (USR_PWCHANGE): the columns and their
// catalogue rows, as create-db writes them for the fields of version 3.
// Each part looks first and adds only what is missing.

#include "db/dbguard.h"
#include "db/exceptionpos.h"
#include "db/ibsql.h"
#include "db/refcodes.h"
#include "db/schema.h"
#include "db/tdb.h"
#include "dbcreate/catsource.h"
#include "dbcreate/dbcreate.h"
#include "steps.h"

#include <memory>

namespace {

// The version this step brings the database to; only description fields whose Since equals it get
// a column or a catalogue row.
constexpr int kVersion = 3;

// Runs ASql with its named parameters and returns the first column of the first row, or a null
// Variant when no row or no column came back; a count(*) always gives a row, an OBJ_ID lookup for
// a table without an OBJ row gives null.
Variant valueOf(TDB &ADB, const QString &ASql, const QList<QPair<QString, Variant>> &AParams)
{
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLC());
    q->SetText(ASql);
    for (const auto &p : AParams)
        q->SetParam(p.first, p.second);
    const QList<VariantList> rows = FetchAllRows(*q);
    return rows.isEmpty() || rows.front().isEmpty() ? Variant::null() : rows.front().front();
}

// True when the engine's own list of columns holds AColumn on ATable, so a column added by an
// earlier run is not created again.
bool hasColumn(TDB &ADB, const QString &ATable, const QString &AColumn)
{
    return valueOf(ADB,
                   QStringLiteral("select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = :T and "
                                  "RDB$FIELD_NAME = :C"),
                   {{QStringLiteral("T"), ATable}, {QStringLiteral("C"), AColumn}})
               .toInt()
           > 0;
}

}  // namespace

// Reads only: refuses the step when a version-3 field belongs to a table with no OBJ row, since
// its FLD row needs that OBJ_ID; hidden and virtual fields are checked too.
void CheckUpgradeStep2(TDB &ADB)
{
    const TCatalogSource src = ParseCatalogSource(QString::fromUtf8(CatalogSourceText()));
    for (const auto &o : src.Objects)
        for (const auto &f : o->Fields)
            if (f->Since == kVersion
                && valueOf(ADB, QStringLiteral("select OBJ_ID from OBJ where OBJ_TABLE = :T"),
                           {{QStringLiteral("T"), o->Table}})
                       .isNull())
                RaiseExceptionPos(QStringLiteral("В каталоге нет объекта %1: поле %1.%2 добавить некуда. База "
                                                 "данных не изменена.")
                                      .arg(o->Table, f->Field));
}

void ApplyUpgradeStep2(TDB &ADB, const TUpgradeLog &ALog)
{
    const TCatalogSource src = ParseCatalogSource(QString::fromUtf8(CatalogSourceText()));
    TRowWriter writer(ADB);
    // Columns first, then the rows, each in the order of the description
    // (the order a new database numbers them in).
    for (const auto &o : src.Objects)
        for (const auto &f : o->Fields) {
            // Virtual fields get no column, and columns already present are skipped, so a rerun
            // after a partial run adds only what is still missing.
            if (f->Since != kVersion || f->Virt || hasColumn(ADB, o->Table, f->Field))
                continue;
            CreateField(ADB, o->Table, f->Field, f->NotNull, f->Def0, f->Type, f->Size, QString(), QString(), QString(),
                        QString());
            if (ALog)
                ALog(QStringLiteral("  столбец %1.%2 добавлен").arg(o->Table, f->Field));
        }
    for (const auto &o : src.Objects)
        for (const auto &f : o->Fields) {
            // Hidden fields get no FLD row; virtual ones, skipped in the column pass, still get
            // one here.
            if (f->Since != kVersion || f->Hidden)
                continue;
            // Not null here, because the runner calls CheckUpgradeStep2 before Apply and it
            // refuses any such table.
            const Variant obj = valueOf(ADB, QStringLiteral("select OBJ_ID from OBJ where OBJ_TABLE = :T"),
                                        {{QStringLiteral("T"), o->Table}});
            const int rows =
                valueOf(ADB, QStringLiteral("select count(*) from FLD where OBJ_ID = :O and FLD_FIELD = :F"),
                        {{QStringLiteral("O"), obj}, {QStringLiteral("F"), f->Field}})
                    .toInt();
            // A FLD row for this object and field already exists, so nothing is inserted twice.
            if (rows > 0)
                continue;
            // The type's code read in the step's own transaction.
            QString typeSId;
            // Finds the SId of the FLDTYPE code table entry for the field's type; if several
            // idents matched, the last one would win.
            for (const TRefCodeIdent &i : RefCodeIdents())
                if (QLatin1String(i.Table) == QLatin1String("FLDTYPE") && i.Value == int(f->Type))
                    typeSId = QLatin1String(i.SId);
            const Variant type = valueOf(ADB, QStringLiteral("select FLDTYPE_ID from FLDTYPE where FLDTYPE_SID = :S"),
                                         {{QStringLiteral("S"), typeSId}});
            // The raise stops the step before the runner commits, so the version is not moved on.
            if (type.isNull())
                RaiseExceptionPosFmt(QStringLiteral("В базе данных нет типа поля \"%s\"."), {typeSId});
            writer.Insert(QStringLiteral("FLD"), CatalogueFieldRow(*f, obj, type));
            if (ALog)
                ALog(QStringLiteral("  поле %1.%2 \"%3\" описано в каталоге").arg(o->Table, f->Field, f->Capt));
        }
}
