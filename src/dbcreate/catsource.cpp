/*
 * Turns the text description of the catalogue into a TCatalogSource and then checks it as a whole.
 * TSourceParser reads one line at a time: Tokenize splits it into words and key=value pairs, the
 * first word picks a handler from the keyword table, and each handler appends to the source it is
 * building. Field lines attach to the object most recently opened, and any other keyword closes
 * that object. Only once every line is read does ParseCatalogSource run the cross-checks, so a
 * link, a row or a table may name an object described further down. Formulas and filter trees are
 * parsed by a small recursive-descent expression parser, and every error is thrown with a Russian
 * message naming the line.
 */
#include "catsource.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>
#include <set>

namespace {

// One word of a line. For example, ref=USR gives Key "ref", Value "USR" and HasKey set, while "two
// words" gives Value two words with no key.
struct TToken {
    QString Key;    // text before '=' (empty when there is none)
    QString Value;  // the rest, quotes removed
    bool HasKey = false;
};

// Never returns. Whole-description checks that belong to no single line pass ALine 0.
[[noreturn]] void Fail(int ALine, const QString &AMsg)
{
    RaiseExceptionPosFmt(QStringLiteral("Описание базы данных, строка %d: %s"), {ALine, AMsg});
}

// Splits on whitespace outside quotes. A '#' ends the line only where a word would start; inside a
// word it is kept. Quoted parts join the text around them, so a="b c"d gives Key a and Value b cd.
// Only the first '=' outside and before any quote splits off a key, so a=b=c gives Key a and Value
// b=c, and "x"=y has no key at all.
std::vector<TToken> Tokenize(const QString &ALine, int ALineNo)
{
    std::vector<TToken> out;
    int i = 0;
    const int n = ALine.size();
    while (i < n) {
        while (i < n && ALine[i].isSpace())
            ++i;
        if (i >= n || ALine[i] == QLatin1Char('#'))
            break;
        TToken t;
        QString cur;
        bool anyQuoted = false;
        while (i < n && !ALine[i].isSpace()) {
            const QChar c = ALine[i];
            if (c == QLatin1Char('"')) {
                anyQuoted = true;
                ++i;
                bool closed = false;
                while (i < n) {
                    // A backslash inside quotes takes the next character literally. A backslash as
                    // the very last character is kept as text, and the quote then stays unclosed.
                    if (ALine[i] == QLatin1Char('\\') && i + 1 < n) {
                        cur += ALine[i + 1];
                        i += 2;
                        continue;
                    }
                    if (ALine[i] == QLatin1Char('"')) {
                        closed = true;
                        ++i;
                        break;
                    }
                    cur += ALine[i++];
                }
                if (!closed)
                    Fail(ALineNo, QStringLiteral("не закрыта кавычка."));
                continue;
            }
            // Once a quote has been seen in this word, an '=' is plain text, so a quoted key is
            // impossible.
            if (c == QLatin1Char('=') && !t.HasKey && !anyQuoted) {
                t.HasKey = true;
                t.Key = cur;
                cur.clear();
                ++i;
                continue;
            }
            cur += c;
            ++i;
        }
        t.Value = cur;
        out.push_back(t);
    }
    return out;
}

// Linear search over the system's FLDTYPE reference codes by identifier. An unknown identifier
// gives ftNone, which Field refuses.
TFldType FldTypeBySId(const QString &ASId)
{
    for (const TRefCodeIdent &i : RefCodeIdents())
        if (QLatin1String(i.Table) == QLatin1String("FLDTYPE") && QLatin1String(i.SId) == ASId)
            return TFldType(i.Value);
    return ftNone;
}

// Whether ATable has a reference code with identifier ASId. The comparison is exact and
// case-sensitive.
bool IsRefCode(const char *ATable, const QString &ASId)
{
    for (const TRefCodeIdent &i : RefCodeIdents())
        if (QLatin1String(i.Table) == QLatin1String(ATable) && QLatin1String(i.SId) == ASId)
            return true;
    return false;
}

// Case-sensitive. Anything else gives fkNone, which FieldOption refuses as an unknown rule.
TFKRule RuleBySId(const QString &ASId)
{
    if (ASId == QLatin1String("NoAction"))
        return fkNoAction;
    if (ASId == QLatin1String("Cascade"))
        return fkCascade;
    if (ASId == QLatin1String("SetNull"))
        return fkSetNull;
    return fkNone;
}

// ---- tree expressions ------------------------------------------------------------

class TExprParser {
public:
    // Grammar: node = [sid ':'] word ['(' [node {',' node}] ')']. A word with no parentheses is a
    // value if it starts with a digit or '-', and otherwise a column path of words joined by '>'.
    // For example, c:Sum(a>b, 5) gives SId c and Func Sum, with children Path [a, b] and Value 5.
    explicit TExprParser(const QString &s) : m_s(s) {}

    // The whole text must be consumed, so trailing words are an error. An empty text fails at once
    // in Word with position 1.
    std::unique_ptr<TSrcTreeNode> Parse()
    {
        auto n = Node();
        Skip();
        if (m_p != m_s.size())
            Error();
        return n;
    }

private:
    const QString m_s;
    int m_p = 0;

    [[noreturn]] void Error()
    {
        // Positions are reported counting from 1. The message names the expression but not the
        // description line.
        RaiseExceptionPosFmt(QStringLiteral("Ошибка в выражении \"%s\" в позиции %d."), {m_s, m_p + 1});
    }
    void Skip()
    {
        while (m_p < m_s.size() && m_s[m_p].isSpace())
            ++m_p;
    }
    // A word is letters, digits, '_', '.' and '-', so a-b and 1.5 are each one word. An empty word
    // is an error, so callers can read w[0].
    QString Word()
    {
        Skip();
        const int b = m_p;
        while (m_p < m_s.size()
               && (m_s[m_p].isLetterOrNumber() || m_s[m_p] == QLatin1Char('_') || m_s[m_p] == QLatin1Char('.')
                   || m_s[m_p] == QLatin1Char('-')))
            ++m_p;
        if (b == m_p)
            Error();
        return m_s.mid(b, m_p - b);
    }
    bool Peek(QChar c)
    {
        Skip();
        return m_p < m_s.size() && m_s[m_p] == c;
    }

    // Children are stored by value, moved out of the freshly parsed node.
    std::unique_ptr<TSrcTreeNode> Node()
    {
        auto n = std::make_unique<TSrcTreeNode>();
        QString w = Word();
        // A colon after the first word makes that word the node's SId, and the real word follows.
        if (Peek(QLatin1Char(':'))) {
            ++m_p;
            n->SId = w;
            w = Word();
        }
        if (Peek(QLatin1Char('('))) {
            ++m_p;
            n->Func = w;
            if (!Peek(QLatin1Char(')'))) {
                for (;;) {
                    n->Children.push_back(std::move(*Node()));
                    if (Peek(QLatin1Char(','))) {
                        ++m_p;
                        continue;
                    }
                    break;
                }
            }
            if (!Peek(QLatin1Char(')')))
                Error();
            ++m_p;
            return n;
        }
        // A value is any word whose first character is a digit or '-'. Its text is not checked
        // further here.
        if (w[0].isDigit() || w[0] == QLatin1Char('-')) {
            n->Value = w;
            return n;
        }
        n->Path << w;
        // Each '>' adds one step to the path. ResolvePath later requires every step but the last
        // to be a link column.
        while (Peek(QLatin1Char('>'))) {
            ++m_p;
            n->Path << Word();
        }
        return n;
    }
};

}  // namespace

std::unique_ptr<TSrcTreeNode> ParseTreeExpr(const QString &AText) { return TExprParser(AText).Parse(); }

// Exact, case-sensitive match on the column name. Returns the first match, or null.
TSrcField *TSrcObject::FieldByName(const QString &AField) const
{
    for (const auto &f : Fields)
        if (f->Field == AField)
            return f.get();
    return nullptr;
}

// First field with this SId, or null. CheckTemplate uses it to find the Name column of tree
// objects.
TSrcField *TSrcObject::FieldBySId(const QString &ASId) const
{
    for (const auto &f : Fields)
        if (f->SId == ASId)
            return f.get();
    return nullptr;
}

// First object with this table name, or null. This is how links, rows, tables, cards and filters
// are tied to objects.
TSrcObject *TCatalogSource::ObjectByTable(const QString &ATable) const
{
    for (const auto &o : Objects)
        if (o->Table == ATable)
            return o.get();
    return nullptr;
}

// Finds the first non-virtual link, in object order, whose DepSId is ADepSId, and optionally
// reports the object that holds it. CheckFields keeps DepSIds unique, so after the checks at most
// one link can match.
TSrcField *TCatalogSource::LinkBySId(const QString &ADepSId, TSrcObject **AChild) const
{
    for (const auto &o : Objects)
        for (const auto &f : o->Fields)
            if (f->Type == ftFK && !f->Virt && f->DepSId == ADepSId) {
                if (AChild)
                    *AChild = o.get();
                return f.get();
            }
    return nullptr;
}

namespace {

// Resolves a column path from AObj; every step but the last must be a link
// column. Returns the object of the last column.
TSrcObject *ResolvePath(const TCatalogSource &src, TSrcObject *AObj, const QStringList &APath, int ALine)
{
    // Example: from object A, path [X, NAME] needs X to be a real link in A; NAME is then looked
    // up in the object X refers to, and that object is returned.
    TSrcObject *o = AObj;
    for (int i = 0; i < APath.size(); ++i) {
        TSrcField *f = o->FieldByName(APath[i]);
        if (!f)
            Fail(ALine, FormatStr(QStringLiteral("в объекте %s нет поля %s."), {o->Table, APath[i]}));
        if (i + 1 < APath.size()) {
            if (f->Type != ftFK || f->Virt)
                Fail(ALine,
                     FormatStr(QStringLiteral("поле %s.%s не ссылка, путь продолжить нельзя."), {o->Table, f->Field}));
            o = src.ObjectByTable(f->Ref);
        }
    }
    return o;
}

// Function nodes must name a FRMLFUNC reference code, path nodes must resolve from AObj, and value
// nodes pass unchecked. Children are checked in every case.
void CheckFormula(const TCatalogSource &src, TSrcObject *AObj, const TSrcTreeNode &n, int ALine)
{
    if (!n.Func.isEmpty()) {
        if (!IsRefCode("FRMLFUNC", n.Func))
            Fail(ALine, FormatStr(QStringLiteral("неизвестная функция формулы \"%s\"."), {n.Func}));
    } else if (!n.Path.isEmpty()) {
        ResolvePath(src, AObj, n.Path, ALine);
    }
    for (const auto &c : n.Children)
        CheckFormula(src, AObj, c, ALine);
}

// Every non-path node must be a FLTRTRTP condition. A child that is a path is resolved; any other
// child is checked as a condition, so a bare value argument fails as a condition with an empty
// type.
void CheckFilter(const TCatalogSource &src, TSrcObject *AObj, const TSrcTreeNode &n, int ALine)
{
    if (n.Func.isEmpty() || !IsRefCode("FLTRTRTP", n.Func))
        Fail(ALine, FormatStr(QStringLiteral("неизвестный тип условия \"%s\"."), {n.Func}));
    for (const auto &c : n.Children) {
        if (!c.Path.isEmpty())
            ResolvePath(src, AObj, c.Path, ALine);
        else
            CheckFilter(src, AObj, c, ALine);
    }
}

void CheckIdent(int ALine, const QString &AName)
{
    if (!IsValidIdentifier(AName))
        Fail(ALine, FormatStr(QStringLiteral("недопустимое имя \"%s\"."), {AName}));
}

// Every object gets its key column (read-only on add and edit). A tree object also gets TABLE_LFT
// and TABLE_RGT (int, not null, meta) and TABLE_NAME (string of 50). These are added before any
// field line, so a field line with one of these names is refused as a duplicate.
void AddAutoFields(TSrcObject &o)
{
    auto pk = std::make_shared<TSrcField>();
    pk->Field = o.PKField();
    pk->Type = ftPK;
    pk->Capt = QStringLiteral("Код");
    pk->NotNull = pk->Sys = pk->RoAdd = pk->RoEdt = true;
    pk->Line = o.Line;
    o.Fields.push_back(pk);
    if (!o.Tree)
        return;
    const struct {
        const char *Suffix, *SId, *Capt;
        TFldType Type;
    } tree[] = {{"_LFT", "Lft", "Левый код", ftInt},
                {"_RGT", "Rgt", "Правый код", ftInt},
                {"_NAME", "Name", "Название", ftString}};
    for (const auto &t : tree) {
        auto f = std::make_shared<TSrcField>();
        f->Field = o.Table + QLatin1String(t.Suffix);
        f->Type = t.Type;
        f->SId = QLatin1String(t.SId);
        f->Capt = QString::fromUtf8(t.Capt);
        f->Sys = true;
        if (t.Type == ftInt) {
            f->NotNull = f->Meta = true;
        } else {
            f->Size = 50;
        }
        f->Line = o.Line;
        o.Fields.push_back(f);
    }
}

// Reads the description one statement at a time. Every keyword has its own
// handler; the line being read, its words and the error naming that line are
// kept here for all of them.
class TSourceParser {
public:
    TCatalogSource Parse(const QString &AText);

private:
    using THandler = void (TSourceParser::*)();
    // One entry of the keyword table: the word, the member handler called for it, and whether the
    // line stays within the current object.
    struct TKeyword {
        const char *Word;
        THandler Handler;
        bool InObject;  // the line belongs to the last object; any other ends it
    };
    static const TKeyword Keywords[];

    // The result being built, moved out by Parse.
    TCatalogSource m_src;
    TSrcObject *m_cur = nullptr;  // the object field lines belong to
    bool m_demo = false;          // rows and grants from here on are demo data
    int m_since = 0;              // fields from here on came with this version

    // The line being read: its number, its words and the positional ones
    // (not key=value) after the keyword.
    int m_line = 0;
    std::vector<TToken> m_tokens;
    QStringList m_pos;

    // The same error as the free Fail, naming the line being read.
    [[noreturn]] void Fail(const QString &AMsg) const { ::Fail(m_line, AMsg); }
    void ReadLine(const QString &ALine);
    QString Opt(const char *AKey) const;
    bool Flag(const char *AWord) const;

    void Domain();
    void Code();
    void Object();
    void ObjectFlag(TSrcObject &o, const QString &AWord) const;
    void Field();
    void FieldFlag(TSrcField &f, const QString &AWord) const;
    void FieldOption(TSrcField &f, const TToken &AOption) const;
    void CheckField(const TSrcField &f) const;
    void Table();
    void Card();
    void Filter();
    void Row();
    void Grant();
    void Demo() { m_demo = true; }
    void Since();
};

// Only field keeps the current object, so field lines must come directly after their object line
// or after other field lines.
const TSourceParser::TKeyword TSourceParser::Keywords[] = {
    {"field", &TSourceParser::Field, true},    {"domain", &TSourceParser::Domain, false},
    {"code", &TSourceParser::Code, false},     {"object", &TSourceParser::Object, false},
    {"table", &TSourceParser::Table, false},   {"card", &TSourceParser::Card, false},
    {"filter", &TSourceParser::Filter, false}, {"row", &TSourceParser::Row, false},
    {"grant", &TSourceParser::Grant, false},   {"demo", &TSourceParser::Demo, false},
    {"since", &TSourceParser::Since, false},
};

// Splits on '\n' alone. A trailing '\r' counts as whitespace in Tokenize, so CRLF text reads the
// same. Blank and comment lines are skipped but still counted for line numbers.
TCatalogSource TSourceParser::Parse(const QString &AText)
{
    const QStringList lines = AText.split(QLatin1Char('\n'));
    for (int li = 0; li < lines.size(); ++li) {
        m_line = li + 1;
        ReadLine(lines[li]);
        if (m_tokens.empty())
            continue;
        const QString &kw = m_tokens[0].Value;
        const auto k = std::find_if(std::begin(Keywords), std::end(Keywords),
                                    [&](const TKeyword &AKw) { return kw == QLatin1String(AKw.Word); });
        const bool known = k != std::end(Keywords);
        // The current object is cleared before the handler runs, so that object, which opens a new
        // one, sets it again itself.
        if (!known || !k->InObject)
            m_cur = nullptr;
        if (!known)
            Fail(FormatStr(QStringLiteral("неизвестное слово \"%s\"."), {kw}));
        (this->*k->Handler)();
    }
    return std::move(m_src);
}

// m_pos keeps the keyless words after the keyword in order. For example, object T "A" "B" meta
// templ=x gives [T, A, B, meta].
void TSourceParser::ReadLine(const QString &ALine)
{
    m_tokens = Tokenize(ALine, m_line);
    m_pos.clear();
    for (size_t i = 1; i < m_tokens.size(); ++i)
        if (!m_tokens[i].HasKey)
            m_pos << m_tokens[i].Value;
}

// The value of the first KEY=value after the keyword (empty when absent).
QString TSourceParser::Opt(const char *AKey) const
{
    // Only the first occurrence counts, and later repeats of the key are ignored. An explicit
    // empty value, key=, reads the same as an absent key.
    for (size_t i = 1; i < m_tokens.size(); ++i)
        if (m_tokens[i].HasKey && m_tokens[i].Key == QLatin1String(AKey))
            return m_tokens[i].Value;
    return QString();
}

// Whether the word AWORD stands on its own after the keyword.
bool TSourceParser::Flag(const char *AWord) const
{
    // Quotes are already removed, so "add" counts as the flag add.
    for (size_t i = 1; i < m_tokens.size(); ++i)
        if (!m_tokens[i].HasKey && m_tokens[i].Value == QLatin1String(AWord))
            return true;
    return false;
}

// Needs exactly one positional word, an integer of at least 2. An equal version may repeat, but a
// smaller one fails: since 3 then since 2 is refused. Fields before any since get Since 0.
void TSourceParser::Since()
{
    bool ok = false;
    const int version = m_pos.size() == 1 ? m_pos[0].toInt(&ok) : 0;
    if (!ok || version < 2)
        Fail(QStringLiteral("ожидается: since ВЕРСИЯ (номер версии базы данных, не меньше 2)."));
    if (version < m_since)
        Fail(FormatStr(QStringLiteral("версия %d меньше предыдущей (%d)."), {version, m_since}));
    m_since = version;
}

// Exactly two positional words, the name and the type text. Keyed words are ignored.
void TSourceParser::Domain()
{
    if (m_pos.size() != 2)
        Fail(QStringLiteral("ожидается: domain ИМЯ \"тип\"."));
    CheckIdent(m_line, m_pos[0]);
    m_src.Domains.push_back({m_pos[0], m_pos[1]});
}

// Reads raw tokens rather than m_pos, so positions 1 to 3 are fixed whether or not they carry
// keys. The table must be a reference-code table and the identifier one the system knows; sql= is
// optional. CheckCodes later demands a row for every known identifier.
void TSourceParser::Code()
{
    const std::vector<TToken> &t = m_tokens;
    if (t.size() < 4 || !RefCodeTables().contains(t[1].Value))
        Fail(QStringLiteral("ожидается: code ТАБЛИЦА ИДЕНТИФИКАТОР \"Название\"."));
    if (!IsRefCode(t[1].Value.toLatin1().constData(), t[2].Value))
        Fail(FormatStr(QStringLiteral("идентификатор \"%s\" не известен системе."), {t[2].Value}));
    m_src.Codes.push_back({t[1].Value, t[2].Value, t[3].Value, Opt("sql")});
}

// object T with only the table name reopens an object already described, so more fields can be
// added to it. With a caption it counts as a second description and fails. Flags start from the
// fourth positional word.
void TSourceParser::Object()
{
    if (m_pos.isEmpty())
        Fail(QStringLiteral("не указана таблица объекта."));
    TSrcObject *existing = m_src.ObjectByTable(m_pos[0]);
    if (existing && m_pos.size() == 1) {
        m_cur = existing;  // more fields for an object described above
        return;
    }
    if (existing)
        Fail(FormatStr(QStringLiteral("объект %s описан дважды."), {m_pos[0]}));
    if (m_pos.size() < 3)
        Fail(QStringLiteral("ожидается: object ТАБЛИЦА \"Название\" \"Название для списков\"."));
    auto o = std::make_shared<TSrcObject>();
    o->Line = m_line;
    o->Table = m_pos[0];
    CheckIdent(m_line, o->Table);
    o->Capt = m_pos[1];
    o->Capt2 = m_pos[2];
    for (int i = 3; i < m_pos.size(); ++i)
        ObjectFlag(*o, m_pos[i]);
    o->Templ = Opt("templ");
    const QString show = Opt("show");
    if (!show.isEmpty())
        o->Show = show.split(QLatin1Char(','));
    AddAutoFields(*o);
    m_src.Objects.push_back(o);
    m_cur = o.get();
}

// Sets the flag member named by AWord. Flags can only be set, never cleared.
void TSourceParser::ObjectFlag(TSrcObject &o, const QString &AWord) const
{
    static const std::pair<const char *, bool TSrcObject::*> flags[] = {
        {"meta", &TSrcObject::Meta}, {"sys", &TSrcObject::Sys},         {"ref", &TSrcObject::Ref},
        {"tree", &TSrcObject::Tree}, {"hastree", &TSrcObject::HasTree},
    };
    for (const auto &[word, member] : flags)
        if (AWord == QLatin1String(word)) {
            o.*member = true;
            return;
        }
    Fail(FormatStr(QStringLiteral("неизвестный признак объекта \"%s\"."), {AWord}));
}

// Raw tokens again: column, type, caption, and then flags or key=value options in any order. For
// example, field NAME String(80) "Name" notnull gives the FLDTYPE type String with Size 80 and
// NotNull set, provided String is a FLDTYPE identifier. Without parentheses Size is 0.
void TSourceParser::Field()
{
    if (!m_cur)
        Fail(QStringLiteral("поле вне объекта."));
    TSrcObject &o = *m_cur;
    const std::vector<TToken> &t = m_tokens;
    if (t.size() < 4)
        Fail(QStringLiteral("ожидается: field СТОЛБЕЦ ТИП \"Название\"."));
    auto f = std::make_shared<TSrcField>();
    f->Line = m_line;
    f->Field = t[1].Value;
    CheckIdent(m_line, f->Field);
    if (o.FieldByName(f->Field))
        Fail(FormatStr(QStringLiteral("поле %s.%s описано дважды."), {o.Table, f->Field}));
    static const QRegularExpression typeRe(QStringLiteral("^([A-Za-z0-9]+)(?:\\((\\d+)\\))?$"));
    const auto m = typeRe.match(t[2].Value);
    // The type is assigned inside the condition. A known type that is the key type is refused,
    // since only AddAutoFields makes key columns.
    if (!m.hasMatch() || (f->Type = FldTypeBySId(m.captured(1))) == ftNone || f->Type == ftPK)
        Fail(FormatStr(QStringLiteral("неизвестный тип поля \"%s\"."), {t[2].Value}));
    f->Size = m.captured(2).toInt();
    if ((f->Type == ftString || f->Type == ftObjTempl) && f->Size <= 0)
        Fail(QStringLiteral("у строкового поля не указан размер."));
    f->Capt = t[3].Value;
    // The field inherits the object's sys before its own flags are read, so on a sys object a
    // field's sys cannot be turned off.
    f->Sys = o.Sys;
    for (size_t i = 4; i < t.size(); ++i) {
        if (t[i].HasKey)
            FieldOption(*f, t[i]);
        else
            FieldFlag(*f, t[i].Value);
    }
    CheckField(*f);
    // Since is stamped after the checks, using the latest since line read so far.
    f->Since = m_since;
    o.Fields.push_back(f);
}

void TSourceParser::FieldFlag(TSrcField &f, const QString &AWord) const
{
    static const std::pair<const char *, bool TSrcField::*> flags[] = {
        {"notnull", &TSrcField::NotNull}, {"def0", &TSrcField::Def0},   {"virt", &TSrcField::Virt},
        {"sys", &TSrcField::Sys},         {"meta", &TSrcField::Meta},   {"acc", &TSrcField::Acc},
        {"roadd", &TSrcField::RoAdd},     {"roedt", &TSrcField::RoEdt}, {"unique", &TSrcField::Unique},
        {"hidden", &TSrcField::Hidden},   {"det", &TSrcField::Det},     {"main", &TSrcField::Main},
        {"deltr", &TSrcField::DelTr},
    };
    for (const auto &[word, member] : flags)
        if (AWord == QLatin1String(word)) {
            f.*member = true;
            return;
        }
    Fail(FormatStr(QStringLiteral("неизвестный признак \"%s\"."), {AWord}));
}

// Text options are stored as written, and a repeated key overwrites the earlier value, unlike Opt.
// For example, agr=ITEM.ORDER_ID:SUM gives AgrTable ITEM, AgrChildField ORDER_ID and AgrField SUM,
// which CheckFields checks once all objects are known.
void TSourceParser::FieldOption(TSrcField &f, const TToken &AOption) const
{
    static const std::pair<const char *, QString TSrcField::*> texts[] = {
        {"sid", &TSrcField::SId},         {"ref", &TSrcField::Ref},          {"dep", &TSrcField::DepSId},
        {"depcapt", &TSrcField::DepCapt}, {"frml", &TSrcField::FormulaText},
    };
    const QString &key = AOption.Key;
    for (const auto &[word, member] : texts)
        if (key == QLatin1String(word)) {
            f.*member = AOption.Value;
            return;
        }
    if (key == QLatin1String("rule")) {
        f.Rule = RuleBySId(AOption.Value);
        if (f.Rule == fkNone)
            Fail(FormatStr(QStringLiteral("неизвестное правило связи \"%s\"."), {AOption.Value}));
    } else if (key == QLatin1String("agr")) {
        static const QRegularExpression agrRe(QStringLiteral("^(\\w+)\\.(\\w+):(\\w+)$"));
        const auto am = agrRe.match(AOption.Value);
        if (!am.hasMatch())
            Fail(QStringLiteral("сумма записывается как ТАБЛИЦА.ССЫЛКА:ПОЛЕ."));
        f.AgrTable = am.captured(1);
        f.AgrChildField = am.captured(2);
        f.AgrField = am.captured(3);
    } else {
        Fail(FormatStr(QStringLiteral("неизвестный параметр \"%s\"."), {key}));
    }
}

// What a field line must hold as a whole, once all its words are read.
void TSourceParser::CheckField(const TSrcField &f) const
{
    // A virtual link needs neither ref= nor rule=.
    if (f.Type == ftFK && !f.Virt && (f.Ref.isEmpty() || f.Rule == fkNone))
        Fail(QStringLiteral("у ссылки не указаны ref= и rule=."));
    if (f.Type != ftFK && !f.Ref.isEmpty())
        Fail(QStringLiteral("ref= допустим только у ссылки."));
    if (f.Type == ftFormula && !f.Virt)
        Fail(QStringLiteral("поле типа формула бывает только виртуальным."));
}

// The table hangs on=OBJECT, or link=TABLE.COLUMN to go through a link column. A link with three
// dot-separated parts, such as A.B.C, fails. cols is a comma list of '>' paths, with empty items
// dropped.
void TSourceParser::Table()
{
    TSrcTable tb;
    tb.Line = m_line;
    if (m_pos.size() < 2)
        Fail(QStringLiteral("ожидается: table ИДЕНТИФИКАТОР on=|link= \"Название\" cols=...."));
    tb.SId = m_pos[0];
    tb.Capt = m_pos[1];
    tb.Dev = Flag("dev");
    tb.On = Opt("on");
    const QString link = Opt("link");
    if (!link.isEmpty()) {
        const QStringList p = link.split(QLatin1Char('.'));
        if (p.size() != 2)
            Fail(QStringLiteral("связь записывается как ТАБЛИЦА.СТОЛБЕЦ."));
        tb.LinkTable = p[0];
        tb.LinkField = p[1];
    }
    tb.Cols = Opt("cols").split(QLatin1Char(','), Qt::SkipEmptyParts);
    m_src.Tables.push_back(tb);
}

void TSourceParser::Card()
{
    TSrcCard c;
    c.Line = m_line;
    if (m_pos.size() < 2)
        Fail(QStringLiteral("ожидается: card ИДЕНТИФИКАТОР on= \"Название\" ctrls=...."));
    c.SId = m_pos[0];
    c.Capt = m_pos[1];
    c.On = Opt("on");
    // on=none is the same as no on=, a card with no object. CheckCards then allows only edit:
    // controls on it.
    if (c.On == QLatin1String("none"))
        c.On.clear();
    c.Ctrls = Opt("ctrls").split(QLatin1Char(','), Qt::SkipEmptyParts);
    m_src.Cards.push_back(c);
}

void TSourceParser::Filter()
{
    TSrcFilter f;
    f.Line = m_line;
    if (m_pos.size() < 2)
        Fail(QStringLiteral("ожидается: filter ИДЕНТИФИКАТОР on= tbl= \"Название\" tree=...."));
    f.SId = m_pos[0];
    f.Capt = m_pos[1];
    f.On = Opt("on");
    f.TblSId = Opt("tbl");
    // The tree is parsed at once, so a missing tree= fails here as an empty expression. Its error
    // names the expression rather than the line.
    f.Tree = ParseTreeExpr(Opt("tree"));
    m_src.Filters.push_back(std::move(f));
}

// Exactly one positional word, the table. key, parent and password are kept apart, and every other
// key=value becomes a column value in the order written. The demo mark comes from any earlier demo
// line.
void TSourceParser::Row()
{
    TSrcRow r;
    r.Line = m_line;
    r.Demo = m_demo;
    if (m_pos.size() != 1)
        Fail(QStringLiteral("ожидается: row ТАБЛИЦА СТОЛБЕЦ=ЗНАЧЕНИЕ ...."));
    r.Table = m_pos[0];
    for (size_t i = 1; i < m_tokens.size(); ++i) {
        const TToken &k = m_tokens[i];
        if (!k.HasKey)
            continue;
        if (k.Key == QLatin1String("key"))
            r.Key = k.Value;
        else if (k.Key == QLatin1String("parent"))
            r.Parent = k.Value;
        else if (k.Key == QLatin1String("password"))
            r.Password = k.Value;
        else
            r.Values.append({k.Key, k.Value});
    }
    m_src.Rows.push_back(r);
}

void TSourceParser::Grant()
{
    TSrcGrant g;
    g.Line = m_line;
    g.Demo = m_demo;
    if (m_pos.size() < 2)
        Fail(QStringLiteral("ожидается: grant ЛОГИН ТАБЛИЦА noown= own= ...."));
    g.Login = m_pos[0];
    g.Table = m_pos[1];
    g.NoOwn = Opt("noown");
    g.Own = Opt("own");
    g.Add = Flag("add");
    g.Tree = Flag("tree");
    // Keys such as grp.ADMIN=Full are stored with the prefix stripped, as (ADMIN, Full). Keyless
    // tokens have an empty key and never match.
    for (size_t i = 1; i < m_tokens.size(); ++i) {
        const TToken &k = m_tokens[i];
        if (k.Key.startsWith(QLatin1String("grp.")))
            g.Grp.append({k.Key.mid(4), k.Value});
        else if (k.Key.startsWith(QLatin1String("usr.")))
            g.Usr.append({k.Key.mid(4), k.Value});
    }
    // Either level may be absent. A level that is given must be an ACC reference code.
    for (const QString &a : {g.NoOwn, g.Own})
        if (!a.isEmpty() && !IsRefCode("ACC", a))
            Fail(FormatStr(QStringLiteral("неизвестный уровень доступа \"%s\"."), {a}));
    m_src.Grants.push_back(g);
}

// ---- checks of the whole description ------------------------------------------

// Every reference code the system knows has its row.
void CheckCodes(const TCatalogSource &src)
{
    for (const TRefCodeIdent &i : RefCodeIdents()) {
        bool found = false;
        for (const TSrcCode &c : src.Codes)
            found = found || (c.Table == QLatin1String(i.Table) && c.SId == QLatin1String(i.SId));
        if (!found)
            Fail(0, FormatStr(QStringLiteral("нет строки кода %s \"%s\"."),
                              {QString::fromLatin1(i.Table), QString::fromLatin1(i.SId)}));
    }
}

// Links, sums and formulas of the fields of O; a link id is used once in the
// whole description (ADEPSIDS collects them). Returns the number of links to
// tree objects.
int CheckFields(const TCatalogSource &src, TSrcObject &o, std::set<QString> &ADepSIds)
{
    int treeLinks = 0;
    for (const auto &f : o.Fields) {
        if (f->Type == ftFK && !f->Virt) {
            // Targets are resolved only now, which is what allows a link to an object described
            // later.
            TSrcObject *p = src.ObjectByTable(f->Ref);
            if (!p)
                Fail(f->Line, FormatStr(QStringLiteral("ссылка на неизвестный объект %s."), {f->Ref}));
            if (p->Tree)
                ++treeLinks;
            // Links without a DepSId are not collected, so any number of them may exist.
            if (!f->DepSId.isEmpty() && !ADepSIds.insert(f->DepSId).second)
                Fail(f->Line, FormatStr(QStringLiteral("идентификатор связи \"%s\" уже занят."), {f->DepSId}));
        }
        // A sum must run over a link column of the child object that points back to this object,
        // and the summed column must have this field's type.
        if (!f->AgrTable.isEmpty()) {
            TSrcObject *c = src.ObjectByTable(f->AgrTable);
            TSrcField *cf = c ? c->FieldByName(f->AgrChildField) : nullptr;
            TSrcField *sf = c ? c->FieldByName(f->AgrField) : nullptr;
            if (!cf || cf->Type != ftFK || cf->Ref != o.Table)
                Fail(f->Line, QStringLiteral("сумма должна идти по ссылке подчинённого объекта на этот объект."));
            if (!sf || sf->Type != f->Type)
                Fail(f->Line, QStringLiteral("суммируемое поле должно быть того же типа."));
        }
        if (!f->FormulaText.isEmpty()) {
            // The formula is parsed only here, so f->Formula stays null until the checks run, and
            // a parse error names the expression rather than the line.
            f->Formula = ParseTreeExpr(f->FormulaText);
            CheckFormula(src, &o, *f->Formula, f->Line);
        }
    }
    return treeLinks;
}

// The value template of O: its columns (the Name column or the key by
// default) and as many %s as columns.
void CheckTemplate(const TCatalogSource &src, TSrcObject &o)
{
    // Without show=, the template shows the Name column (for tree objects, the automatic
    // TABLE_NAME), or else the key.
    if (o.Show.isEmpty()) {
        TSrcField *nf = o.FieldBySId(QStringLiteral("Name"));
        o.Show << (nf ? nf->Field : o.PKField());
    }
    for (const QString &s : o.Show)
        ResolvePath(src, &o, s.split(QLatin1Char('>')), o.Line);
    // Without templ=, a space-separated %s is generated for each column: two columns give "%s %s".
    if (o.Templ.isEmpty())
        o.Templ = QStringList(QList<QString>(o.Show.size(), QStringLiteral("%s"))).join(QLatin1Char(' '));
    // With show=A and templ="%s (%s)" the count is 2 against 1 column, and the object fails.
    if (SubStrCount(QStringLiteral("%s"), o.Templ) != o.Show.size())
        Fail(o.Line, QStringLiteral("число %s в шаблоне не равно числу полей шаблона."));
}

// Objects are checked in description order, links and formulas before the template. An object
// marked hastree must have exactly one link to a tree object.
void CheckObjects(const TCatalogSource &src)
{
    std::set<QString> depSIds;
    for (const auto &o : src.Objects) {
        const int treeLinks = CheckFields(src, *o, depSIds);
        if (o->HasTree && treeLinks != 1)
            Fail(o->Line, FormatStr(QStringLiteral("у иерархического объекта %s должна быть одна ссылка на иерархию."),
                                    {o->Table}));
        CheckTemplate(src, *o);
    }
}

void CheckTables(const TCatalogSource &src)
{
    for (const TSrcTable &tb : src.Tables) {
        // With link= the table belongs to the object holding the link column; otherwise it belongs
        // to the on= object. Columns are resolved from that object.
        TSrcObject *o = src.ObjectByTable(tb.LinkTable.isEmpty() ? tb.On : tb.LinkTable);
        if (!o)
            Fail(tb.Line, QStringLiteral("таблица указана для неизвестного объекта."));
        if (!tb.LinkTable.isEmpty()) {
            TSrcField *lf = o->FieldByName(tb.LinkField);
            if (!lf || lf->Type != ftFK || lf->Virt)
                Fail(tb.Line, QStringLiteral("связь таблицы не найдена."));
        }
        for (const QString &c : tb.Cols)
            ResolvePath(src, o, c.split(QLatin1Char('>')), tb.Line);
    }
}

void CheckCards(const TCatalogSource &src)
{
    // Controls prefixed edit: are skipped. Every other control must be a column of the card's
    // object, so a card without an object may hold only edit: controls.
    for (const TSrcCard &c : src.Cards) {
        TSrcObject *o = c.On.isEmpty() ? nullptr : src.ObjectByTable(c.On);
        if (!c.On.isEmpty() && !o)
            Fail(c.Line, QStringLiteral("карточка указана для неизвестного объекта."));
        for (const QString &ctl : c.Ctrls) {
            if (ctl.startsWith(QLatin1String("edit:")))
                continue;
            if (!o || !o->FieldByName(ctl))
                Fail(c.Line, FormatStr(QStringLiteral("на карточке неизвестное поле %s."), {ctl}));
        }
    }
}

void CheckFilters(const TCatalogSource &src)
{
    for (const TSrcFilter &f : src.Filters) {
        // Each filter's object must exist, and its tree is then checked from that object.
        TSrcObject *o = src.ObjectByTable(f.On);
        if (!o)
            Fail(f.Line, QStringLiteral("фильтр указан для неизвестного объекта."));
        CheckFilter(src, o, *f.Tree, f.Line);
    }
}

void CheckRows(const TCatalogSource &src)
{
    // Row keys are unique across all rows of all tables. Only the named columns are checked here:
    // each must be a real, non-virtual column other than the key.
    std::set<QString> keys;
    for (const TSrcRow &r : src.Rows) {
        TSrcObject *o = src.ObjectByTable(r.Table);
        if (!o)
            Fail(r.Line, FormatStr(QStringLiteral("строка неизвестной таблицы %s."), {r.Table}));
        if (!r.Key.isEmpty() && !keys.insert(r.Key).second)
            Fail(r.Line, FormatStr(QStringLiteral("ключ строки \"%s\" уже занят."), {r.Key}));
        for (const auto &v : r.Values) {
            TSrcField *f = o->FieldByName(v.first);
            if (!f || f->Virt || f->Type == ftPK)
                Fail(r.Line, FormatStr(QStringLiteral("в таблице %s нет столбца %s для записи."), {r.Table, v.first}));
        }
    }
}

void CheckGrants(const TCatalogSource &src)
{
    // "*" stands for every object. Any other table must be a described object.
    for (const TSrcGrant &g : src.Grants)
        if (g.Table != QLatin1String("*") && !src.ObjectByTable(g.Table))
            Fail(g.Line, FormatStr(QStringLiteral("права на неизвестный объект %s."), {g.Table}));
}

}  // namespace

TCatalogSource ParseCatalogSource(const QString &AText)
{
    // The checks run after the whole text is read, and their order matters. CheckObjects fills in
    // Show and Templ and parses formulas, writing through the shared object pointers even though
    // src is const; the later checks then resolve paths against objects that are already complete.
    TCatalogSource src = TSourceParser().Parse(AText);
    CheckCodes(src);
    CheckObjects(src);
    CheckTables(src);
    CheckCards(src);
    CheckFilters(src);
    CheckRows(src);
    CheckGrants(src);
    return src;
}
