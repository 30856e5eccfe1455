/*
 * Sets up rights that the database engine itself enforces, and the engine users that desks log in
 * as. CreateEngineRightsBase creates the role, the exception and the marks table only where they
 * are missing. InstallEngineRights depends on those objects, and a rerun of it skips what already
 * exists. It runs the routine statements, then handles every user table: it revokes PUBLIC, adds
 * guard triggers and role grants where the table has a one-column key, opens the sequences to the
 * role and strips engine users that are not logins. CreateEngineUsers checks every USR login
 * before it creates or alters any engine user. The password file helpers feed it and record the
 * temporary passwords it generates.
 */
#include "enginerights.h"

#include "db/dbguard.h"
#include "db/logins.h"
#include "db/tableguard.h"
#include "db/tdb.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <sodium.h>

#include <memory>

namespace {

void exec(TDB &ADB, const QString &AText) { ExecGuardStatement(ADB, AText); }

// Runs the select on the session's database and transaction and returns every row at once.
QList<VariantList> rows(TDB &ADB, const QString &ASelect)
{
    TIBSQL q(ADB.ibdb.get(), ADB.ibtrc.get());
    q.SetText(ASelect);
    return FetchAllRows(q);
}

// Reads the first column of the first row, which suits "select count(*)"; an empty result counts
// as 0.
int count(TDB &ADB, const QString &ASelect)
{
    const auto r = rows(ADB, ASelect);
    return r.empty() ? 0 : r[0][0].toInt();
}

// The role name that every grant below interpolates.
QString role() { return QString::fromLatin1(DeskRoleName); }

// An engine user's name for a login: the login in upper case, refused
// unless it is a plain name the engine keeps as it is.
QString engineUser(const QString &ALogin)
{
    // The login is trimmed and upper-cased before matching, so " admin " becomes "ADMIN" and
    // passes. "ivan.petrov" fails on the dot. The pattern allows a letter plus up to 30 more
    // letters, digits or underscores, so 1 to 31 characters. SYSDBA and PUBLIC are refused
    // outright.
    const QString n = ALogin.trimmed().toUpper();
    static const QRegularExpression re(QStringLiteral("^[A-Z][A-Z0-9_]{0,30}$"));
    if (!re.match(n).hasMatch() || n == QLatin1String("SYSDBA") || n == QLatin1String("PUBLIC"))
        RaiseExceptionPosFmt(QStringLiteral("Логин \"%s\" не может быть пользователем сервера: нужны латинские буквы, "
                                            "цифры и \"_\", начиная с буквы, не длиннее 31 знака."),
                             {ALogin});
    return n;
}

QString randomPassword()
{
    // 56 characters: the alphabet leaves out l, o, I, O, 0 and 1. The "- 1" drops the terminating
    // NUL, so randombytes_uniform picks uniformly among the 56 letters. The result is always 12
    // characters.
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString r;
    for (int i = 0; i < 12; ++i)
        r += QLatin1Char(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
    return r;
}

}  // namespace

void CreateEngineRightsBase(TDB &ADB)
{
    // Each object is created only when the catalogue has no entry of that name, so this can run
    // again on a set-up database.
    if (count(ADB, QStringLiteral("select count(*) from RDB$ROLES where RDB$ROLE_NAME = 'VMX_USER'")) == 0)
        exec(ADB, QStringLiteral("create role VMX_USER"));
    if (count(ADB, QStringLiteral("select count(*) from RDB$EXCEPTIONS where RDB$EXCEPTION_NAME = 'VMX_DENIED'")) == 0)
        exec(ADB, QStringLiteral("create exception VMX_DENIED 'Нет доступа.'"));
    if (count(ADB, QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'VMX_SYSUPD'")) == 0)
        exec(ADB, QStringLiteral("create global temporary table VMX_SYSUPD (TBL varchar(63) not null, ID integer) "
                                 "on commit delete rows"));
}

void InstallEngineRights(TDB &ADB, const TEngineRightsLog &ALog)
{
    auto log = [&](const QString &s) {
        if (ALog)
            ALog(s);
    };
    // The stored routines come first, because the guard triggers and the execute grants below name
    // them.
    for (const QString &s : EngineRightsRoutineStatements())
        exec(ADB, s);

    // Every table of the database with a one-column key gets its guard;
    // the version row and the marks have none and are never written by
    // desks.
    const auto tables =
        rows(ADB, QStringLiteral("select trim(R.RDB$RELATION_NAME), (select first 1 trim(S.RDB$FIELD_NAME) from "
                                 "RDB$RELATION_CONSTRAINTS C join RDB$INDEX_SEGMENTS S on S.RDB$INDEX_NAME = "
                                 "C.RDB$INDEX_NAME where C.RDB$RELATION_NAME = R.RDB$RELATION_NAME and "
                                 "C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' and (select count(*) from RDB$INDEX_SEGMENTS "
                                 "S2 where S2.RDB$INDEX_NAME = C.RDB$INDEX_NAME) = 1) from RDB$RELATIONS R where "
                                 "coalesce(R.RDB$SYSTEM_FLAG, 0) = 0 and R.RDB$VIEW_BLR is null and "
                                 "R.RDB$RELATION_TYPE in (0, 1) order by 1"));
    // Names of non-system sequences. A table's key gets a sequence grant only when a sequence has
    // exactly the key column's name.
    const QSet<QString> sequences = [&] {
        QSet<QString> r;
        for (const VariantList &s : rows(ADB, QStringLiteral("select trim(RDB$GENERATOR_NAME) from RDB$GENERATORS "
                                                             "where coalesce(RDB$SYSTEM_FLAG, 0) = 0")))
            r.insert(s[0].toString());
        return r;
    }();
    // Tables with an entry here get triggers from that entry; other tables get triggers built from
    // their name and key alone.
    QHash<QString, TGuardTable> guards;
    for (TGuardTable &g : ReadGuardTables(ADB))
        guards.insert(g.Row.Table, std::move(g));
    int guarded = 0;
    // Each row holds the table name and its single primary-key column. The key is null when the
    // table has no primary key or the key has more than one column.
    for (const VariantList &t : tables) {
        const QString table = t[0].toString();
        // Names are pasted into statements, so one invalid table name aborts the whole install.
        if (!IsValidIdentifier(table))
            RaiseExceptionPosFmt(QStringLiteral("Недопустимое имя таблицы \"%s\"."), {table});
        // PUBLIC is revoked from every table, including DBVER, the marks table and keyless tables,
        // before any of them is skipped.
        exec(ADB, QStringLiteral("revoke all on %1 from public").arg(table));
        if (table == QLatin1String("DBVER")) {
            exec(ADB, QStringLiteral("grant select on DBVER to role %1").arg(role()));
            continue;
        }
        if (table == QLatin1String(SysUpdateTable))
            continue;
        const QString pk = t[1].toString();
        // A table without a usable one-column key keeps no PUBLIC rights and gets no triggers or
        // grants. It is not counted in guarded.
        if (pk.isEmpty() || !IsValidIdentifier(pk))
            continue;
        const auto g = guards.constFind(table);
        for (const QString &s : g == guards.constEnd() ? GuardTriggerStatements(table, pk) : GuardTriggerStatements(*g))
            exec(ADB, s);
        // A business table's rows go through its read view (below): the
        // role gets only its key's sequence.
        const bool viaView = g != guards.constEnd() && g->HasReadView();
        // When the table has a read view, statements starting with "grant select" are dropped. The
        // table's other grants still run.
        for (const QString &s : DeskGrantStatements(table, sequences.contains(pk) ? pk : QString()))
            if (!viaView || !s.startsWith(QLatin1String("grant select")))
                exec(ADB, s);
        // Counts tables that received guard triggers, for the closing log line.
        ++guarded;
    }
    // Covers every non-system sequence, not only key sequences. Invalid names are skipped
    // silently, whereas an invalid table name raises.
    for (const QString &s : sequences) {
        if (!IsValidIdentifier(s))
            continue;
        exec(ADB, QStringLiteral("revoke usage on sequence %1 from public").arg(s));
        exec(ADB, QStringLiteral("grant usage on sequence %1 to role %2").arg(s, role()));
    }
    // The sum triggers mark the rows they change.
    for (const VariantList &t : rows(ADB, QStringLiteral("select trim(RDB$TRIGGER_NAME) from RDB$TRIGGERS where "
                                                         "coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$TRIGGER_SOURCE "
                                                         "containing 'VMX_SYSUPD'")))
        exec(ADB, QStringLiteral("grant select, insert, delete on %1 to trigger %2")
                      .arg(QString::fromLatin1(SysUpdateTable), t[0].toString()));
    // VMX_MARKED only reads the marks table. VMX_PWCHANGED inserts and deletes its own mark around
    // its update of USR.
    exec(ADB, QStringLiteral("grant select on %1 to function VMX_MARKED").arg(QString::fromLatin1(SysUpdateTable)));
    exec(ADB, QStringLiteral("grant select, insert, delete on %1 to procedure VMX_PWCHANGED")
                  .arg(QString::fromLatin1(SysUpdateTable)));
    exec(ADB, QStringLiteral("grant execute on procedure VMX_PWCHANGED to role %1").arg(role()));
    for (const char *f : {"VMX_FREE", "VMX_USER_ID", "VMX_ME", "VMX_IS_ADMIN", "VMX_ACC_LEVEL", "VMX_LEVEL_OF",
                          "VMX_LEVEL", "VMX_MARKED", "VMX_READS", "VMX_SEES"})
        exec(ADB, QStringLiteral("grant execute on function %1 to role %2").arg(QString::fromLatin1(f), role()));
    for (const char *p : {"VMX_DECIDE", "VMX_DECIDE_META", "VMX_DECIDE_SUMS"})
        exec(ADB, QStringLiteral("grant execute on procedure %1 to role %2").arg(QString::fromLatin1(p), role()));
    exec(ADB, QStringLiteral("grant usage on exception VMX_DENIED to role %1").arg(role()));

    // The decision of the first databases with engine rights read the
    // catalogue on every write; their guards called it.
    for (const char *p : {"VMX_CHECK", "VMX_ROW_EXISTS"}) {
        // VMX_CHECK is dropped as a procedure and VMX_ROW_EXISTS as a function, each only if the
        // catalogue lists it, so a rerun does nothing here.
        const bool procedure = QLatin1String(p) == QLatin1String("VMX_CHECK");
        if (count(ADB, procedure ? QStringLiteral("select count(*) from RDB$PROCEDURES where RDB$PROCEDURE_NAME = '%1'")
                                       .arg(QString::fromLatin1(p))
                                 : QStringLiteral("select count(*) from RDB$FUNCTIONS where RDB$FUNCTION_NAME = '%1'")
                                       .arg(QString::fromLatin1(p)))
            > 0)
            exec(ADB, QStringLiteral("drop %1 %2")
                          .arg(procedure ? QStringLiteral("procedure") : QStringLiteral("function"),
                               QString::fromLatin1(p)));
    }

    // Engine users that are no Velmarix login (the shared desk users of
    // earlier versions) lose what they were given here.
    QSet<QString> logins;
    // Logins are trimmed and upper-cased so they compare with engine user names, which engineUser
    // upper-cases.
    for (const VariantList &u : rows(ADB, QStringLiteral("select upper(trim(USR_LOGIN)) from USR")))
        logins.insert(u[0].toString());
    // The query excludes SYSDBA, PUBLIC and the owner of DBVER, so the administrators' tools keep
    // their grants.
    const auto grantees =
        rows(ADB, QStringLiteral("select distinct trim(P.RDB$USER) from RDB$USER_PRIVILEGES P where "
                                 "P.RDB$USER_TYPE = 8 and P.RDB$USER <> 'SYSDBA' and P.RDB$USER <> 'PUBLIC' and "
                                 "P.RDB$USER <> (select trim(R.RDB$OWNER_NAME) from RDB$RELATIONS R where "
                                 "R.RDB$RELATION_NAME = 'DBVER')"));
    for (const VariantList &g : grantees) {
        const QString user = g[0].toString();
        if (logins.contains(user))
            continue;
        // Such a name would be pasted inside double quotes, so it is only logged and left for
        // manual handling.
        if (!IsValidIdentifier(user)) {
            log(QStringLiteral("Пропущен пользователь сервера с необычным именем \"%1\": снимите его права вручную.")
                    .arg(user));
            continue;
        }
        exec(ADB, QStringLiteral("revoke all on all from user \"%1\"").arg(user));
        log(QStringLiteral("Сняты права пользователя сервера %1: он не пользователь Velmarix.").arg(user));
    }
    // The business tables are read and written through their read views.
    RefreshReadViews(ADB);
    log(QStringLiteral("Права на строки проверяет сервер: таблиц под защитой %1, роль %2.").arg(guarded).arg(role()));
}

void CreateEngineUsers(TDB &ADB, const QMap<QString, QString> &APasswords, QMap<QString, QString> &AGenerated,
                       const TEngineRightsLog &ALog)
{
    auto log = [&](const QString &s) {
        if (ALog)
            ALog(s);
    };
    QMap<QString, QString> given;
    // Keys are normalised as engineUser does. Two keys differing only in case collapse into one
    // entry, and the later one in QMap key order wins.
    for (auto it = APasswords.begin(); it != APasswords.end(); ++it)
        given.insert(it.key().trimmed().toUpper(), it.value());
    const auto users = rows(ADB, QStringLiteral("select USR_ID, trim(USR_LOGIN), coalesce(USR_ADMIN, 0) from USR "
                                                "order by USR_ID"));
    // Every login is checked before the first user is made.
    QSet<QString> seen;
    // Validation pass: an unusable login, two logins that match after upper-casing (for example
    // "Ivan" and "IVAN"), or an explicitly empty password raises before any engine user changes.
    for (const VariantList &u : users) {
        const QString name = engineUser(u[1].toString());
        if (seen.contains(name))
            RaiseExceptionPosFmt(QStringLiteral("Логины, отличающиеся только регистром букв, не могут быть "
                                                "пользователями сервера: \"%s\"."),
                                 {u[1].toString()});
        seen.insert(name);
        if (given.contains(name) && given.value(name).isEmpty())
            RaiseExceptionPosFmt(QStringLiteral("Пустой пароль для логина \"%s\"."), {u[1].toString()});
    }
    // Prepared once and reused with new parameters for each user.
    std::unique_ptr<TIBSQL> clear(ADB.CreateIBSQLC());
    clear->SetText(QStringLiteral("update USR set USR_PWHASH = null, USR_PWCHANGE = :CHANGE where USR_ID = :USR_ID"));
    for (const VariantList &u : users) {
        const QString login = u[1].toString();
        const QString name = engineUser(login);
        // Only a USR_ADMIN of exactly 1 counts; the select coalesces null to 0.
        const bool admin = u[2].toInt() == 1;
        // A login missing from the password map gets an empty value here, which makes its password
        // temporary.
        QString password = given.value(name);
        // A temporary password is changed at the first login.
        const bool temporary = password.isEmpty();
        if (temporary) {
            password = randomPassword();
            // Keyed by the login as stored in USR, not by the upper-cased engine name.
            AGenerated.insert(login, password);
        }
        // Quoted: a login may be a word of the engine's language ("admin").
        exec(ADB, QStringLiteral("create or alter user \"%1\" password %2%3")
                      .arg(name, SqlStringLiteral(password), admin ? QStringLiteral(" grant admin role") : QString()));
        exec(ADB, QStringLiteral("grant %1 to user \"%2\"").arg(role(), name));
        if (admin)
            exec(ADB, QStringLiteral("grant RDB$ADMIN to user \"%1\"").arg(name));
        // The engine keeps the password now.
        clear->SetParam(QStringLiteral("USR_ID"), u[0]);
        clear->SetParam(QStringLiteral("CHANGE"), Variant(temporary ? 1 : 0));
        clear->ExecQuery();
        log(QStringLiteral("Пользователь сервера %1%2.")
                .arg(name, admin ? QStringLiteral(" (администратор)") : QString()));
    }
    if (!AGenerated.isEmpty())
        log(QStringLiteral("Временные пароли выданы логинам: %1.").arg(QStringList(AGenerated.keys()).join(", ")));
}

QMap<QString, QString> ReadPasswordsFile(const QString &AFileName)
{
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        RaiseExceptionPosFmt(QStringLiteral("Не удалось открыть файл паролей \"%s\": %s"),
                             {AFileName, f.errorString()});
    // Checked after opening: any group or other read bit refuses the file, even when the owner's
    // own bits are correct.
    if (f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        RaiseExceptionPosFmt(QStringLiteral("Файл паролей \"%s\" могут читать другие пользователи: оставьте его "
                                            "читаемым только для себя (chmod 600)."),
                             {AFileName});
    QMap<QString, QString> r;
    int n = 0;
    // The counter n advances on skipped lines too, so error messages give the real line number. A
    // trailing CR is removed so CRLF files parse.
    for (const QByteArray &raw : f.readAll().split('\n')) {
        ++n;
        QString line = QString::fromUtf8(raw);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(QLatin1Char('#')))
            continue;
        // The first space separates login from password. A missing space or a leading space fails
        // the first test, and nothing after the space fails the second. For "ivan  secret" the
        // password is " secret", keeping everything after the first space.
        const qsizetype sp = line.indexOf(QLatin1Char(' '));
        if (sp <= 0 || sp + 1 >= line.size())
            RaiseExceptionPosFmt(QStringLiteral("Файл паролей \"%s\", строка %d: нужно \"логин пароль\"."),
                                 {AFileName, n});
        // A repeated login overwrites the earlier line. Case is left as written, because
        // CreateEngineUsers normalises it.
        r.insert(line.left(sp).trimmed(), line.mid(sp + 1));
    }
    return r;
}

void WritePasswordsFile(const QString &AFileName, const QMap<QString, QString> &APasswords)
{
    QFile f(AFileName);
    // Refuses an existing file. NewOnly also makes open fail if the file appears between this
    // check and the open.
    if (f.exists())
        RaiseExceptionPosFmt(QStringLiteral("Файл \"%s\" уже есть: временные пароли не записаны поверх него."),
                             {AFileName});
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        RaiseExceptionPosFmt(QStringLiteral("Не удалось создать файл \"%s\": %s"), {AFileName, f.errorString()});
    // Permissions are narrowed right after creation, before any password is written.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (auto it = APasswords.begin(); it != APasswords.end(); ++it)
        f.write((it.key() + QLatin1Char(' ') + it.value() + QLatin1Char('\n')).toUtf8());
    if (!f.flush())
        RaiseExceptionPosFmt(QStringLiteral("Не удалось записать файл \"%s\"."), {AFileName});
}
