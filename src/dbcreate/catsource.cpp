#include "catsource.h"

#include <QRegularExpression>

#include <set>

namespace {

struct TToken {
    QString Key;     // text before '=' (empty when there is none)
    QString Value;   // the rest, quotes removed
    bool HasKey = false;
};

[[noreturn]] void Fail(int ALine, const QString &AMsg)
{
    RaiseExceptionPosFmt(QStringLiteral("Описание базы данных, строка %d: %s"), {ALine, AMsg});
}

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

TFldType FldTypeBySId(const QString &ASId)
{
    for (const TRefCodeIdent &i : RefCodeIdents())
        if (QLatin1String(i.Table) == QLatin1String("FLDTYPE") && QLatin1String(i.SId) == ASId)
            return TFldType(i.Value);
    return ftNone;
}

bool IsRefCode(const char *ATable, const QString &ASId)
{
    for (const TRefCodeIdent &i : RefCodeIdents())
        if (QLatin1String(i.Table) == QLatin1String(ATable) && QLatin1String(i.SId) == ASId)
            return true;
    return false;
}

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
    explicit TExprParser(const QString &s) : m_s(s) {}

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
        RaiseExceptionPosFmt(QStringLiteral("Ошибка в выражении \"%s\" в позиции %d."), {m_s, m_p + 1});
    }
    void Skip()
    {
        while (m_p < m_s.size() && m_s[m_p].isSpace())
            ++m_p;
    }
    QString Word()
    {
        Skip();
        const int b = m_p;
        while (m_p < m_s.size() && (m_s[m_p].isLetterOrNumber() || m_s[m_p] == QLatin1Char('_')
                                    || m_s[m_p] == QLatin1Char('.') || m_s[m_p] == QLatin1Char('-')))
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

    std::unique_ptr<TSrcTreeNode> Node()
    {
        auto n = std::make_unique<TSrcTreeNode>();
        QString w = Word();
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
        if (w[0].isDigit() || w[0] == QLatin1Char('-')) {
            n->Value = w;
            return n;
        }
        n->Path << w;
        while (Peek(QLatin1Char('>'))) {
            ++m_p;
            n->Path << Word();
        }
        return n;
    }
};

} // namespace

std::unique_ptr<TSrcTreeNode> ParseTreeExpr(const QString &AText)
{
    return TExprParser(AText).Parse();
}

TSrcField *TSrcObject::FieldByName(const QString &AField) const
{
    for (const auto &f : Fields)
        if (f->Field == AField)
            return f.get();
    return nullptr;
}

TSrcField *TSrcObject::FieldBySId(const QString &ASId) const
{
    for (const auto &f : Fields)
        if (f->SId == ASId)
            return f.get();
    return nullptr;
}

TSrcObject *TCatalogSource::ObjectByTable(const QString &ATable) const
{
    for (const auto &o : Objects)
        if (o->Table == ATable)
            return o.get();
    return nullptr;
}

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
    TSrcObject *o = AObj;
    for (int i = 0; i < APath.size(); ++i) {
        TSrcField *f = o->FieldByName(APath[i]);
        if (!f)
            Fail(ALine, FormatStr(QStringLiteral("в объекте %s нет поля %s."), {o->Table, APath[i]}));
        if (i + 1 < APath.size()) {
            if (f->Type != ftFK || f->Virt)
                Fail(ALine, FormatStr(QStringLiteral("поле %s.%s не ссылка, путь продолжить нельзя."), {o->Table, f->Field}));
            o = src.ObjectByTable(f->Ref);
        }
    }
    return o;
}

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
    } tree[] = {{"_LFT", "Lft", "Левый код", ftInt}, {"_RGT", "Rgt", "Правый код", ftInt}, {"_NAME", "Name", "Название", ftString}};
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

void ParseFieldLine(TCatalogSource &src, TSrcObject &o, const std::vector<TToken> &t, int ln)
{
    if (t.size() < 4)
        Fail(ln, QStringLiteral("ожидается: field СТОЛБЕЦ ТИП \"Название\"."));
    auto f = std::make_shared<TSrcField>();
    f->Line = ln;
    f->Field = t[1].Value;
    CheckIdent(ln, f->Field);
    if (o.FieldByName(f->Field))
        Fail(ln, FormatStr(QStringLiteral("поле %s.%s описано дважды."), {o.Table, f->Field}));
    static const QRegularExpression typeRe(QStringLiteral("^([A-Za-z0-9]+)(?:\\((\\d+)\\))?$"));
    const auto m = typeRe.match(t[2].Value);
    if (!m.hasMatch() || (f->Type = FldTypeBySId(m.captured(1))) == ftNone || f->Type == ftPK)
        Fail(ln, FormatStr(QStringLiteral("неизвестный тип поля \"%s\"."), {t[2].Value}));
    f->Size = m.captured(2).toInt();
    if ((f->Type == ftString || f->Type == ftObjTempl) && f->Size <= 0)
        Fail(ln, QStringLiteral("у строкового поля не указан размер."));
    f->Capt = t[3].Value;
    f->Sys = o.Sys;
    for (size_t i = 4; i < t.size(); ++i) {
        const TToken &k = t[i];
        if (!k.HasKey) {
            const QString &w = k.Value;
            if (w == QLatin1String("notnull")) f->NotNull = true;
            else if (w == QLatin1String("def0")) f->Def0 = true;
            else if (w == QLatin1String("virt")) f->Virt = true;
            else if (w == QLatin1String("sys")) f->Sys = true;
            else if (w == QLatin1String("meta")) f->Meta = true;
            else if (w == QLatin1String("acc")) f->Acc = true;
            else if (w == QLatin1String("roadd")) f->RoAdd = true;
            else if (w == QLatin1String("roedt")) f->RoEdt = true;
            else if (w == QLatin1String("unique")) f->Unique = true;
            else if (w == QLatin1String("hidden")) f->Hidden = true;
            else if (w == QLatin1String("det")) f->Det = true;
            else if (w == QLatin1String("main")) f->Main = true;
            else if (w == QLatin1String("deltr")) f->DelTr = true;
            else Fail(ln, FormatStr(QStringLiteral("неизвестный признак \"%s\"."), {w}));
            continue;
        }
        if (k.Key == QLatin1String("sid")) f->SId = k.Value;
        else if (k.Key == QLatin1String("ref")) f->Ref = k.Value;
        else if (k.Key == QLatin1String("rule")) {
            f->Rule = RuleBySId(k.Value);
            if (f->Rule == fkNone)
                Fail(ln, FormatStr(QStringLiteral("неизвестное правило связи \"%s\"."), {k.Value}));
        } else if (k.Key == QLatin1String("dep")) f->DepSId = k.Value;
        else if (k.Key == QLatin1String("depcapt")) f->DepCapt = k.Value;
        else if (k.Key == QLatin1String("frml")) f->FormulaText = k.Value;
        else if (k.Key == QLatin1String("agr")) {
            static const QRegularExpression agrRe(QStringLiteral("^(\\w+)\\.(\\w+):(\\w+)$"));
            const auto am = agrRe.match(k.Value);
            if (!am.hasMatch())
                Fail(ln, QStringLiteral("сумма записывается как ТАБЛИЦА.ССЫЛКА:ПОЛЕ."));
            f->AgrTable = am.captured(1);
            f->AgrChildField = am.captured(2);
            f->AgrField = am.captured(3);
        } else
            Fail(ln, FormatStr(QStringLiteral("неизвестный параметр \"%s\"."), {k.Key}));
    }
    if (f->Type == ftFK && !f->Virt && (f->Ref.isEmpty() || f->Rule == fkNone))
        Fail(ln, QStringLiteral("у ссылки не указаны ref= и rule=."));
    if (f->Type != ftFK && !f->Ref.isEmpty())
        Fail(ln, QStringLiteral("ref= допустим только у ссылки."));
    if (f->Type == ftFormula && !f->Virt)
        Fail(ln, QStringLiteral("поле типа формула бывает только виртуальным."));
    (void)src;
    o.Fields.push_back(f);
}

} // namespace

TCatalogSource ParseCatalogSource(const QString &AText)
{
    TCatalogSource src;
    TSrcObject *cur = nullptr;
    bool demo = false;
    const QStringList lines = AText.split(QLatin1Char('\n'));
    for (int li = 0; li < lines.size(); ++li) {
        const int ln = li + 1;
        const std::vector<TToken> t = Tokenize(lines[li], ln);
        if (t.empty())
            continue;
        const QString kw = t[0].Value;
        auto opt = [&](const char *key) -> QString {
            for (size_t i = 1; i < t.size(); ++i)
                if (t[i].HasKey && t[i].Key == QLatin1String(key))
                    return t[i].Value;
            return QString();
        };
        auto flag = [&](const char *word) {
            for (size_t i = 1; i < t.size(); ++i)
                if (!t[i].HasKey && t[i].Value == QLatin1String(word))
                    return true;
            return false;
        };
        // Positional words (not key=value) after the keyword.
        QStringList pos;
        for (size_t i = 1; i < t.size(); ++i)
            if (!t[i].HasKey)
                pos << t[i].Value;

        if (kw == QLatin1String("field")) {
            if (!cur)
                Fail(ln, QStringLiteral("поле вне объекта."));
            ParseFieldLine(src, *cur, t, ln);
            continue;
        }
        if (kw != QLatin1String("object"))
            cur = nullptr;

        if (kw == QLatin1String("domain")) {
            if (pos.size() != 2)
                Fail(ln, QStringLiteral("ожидается: domain ИМЯ \"тип\"."));
            CheckIdent(ln, pos[0]);
            src.Domains.push_back({pos[0], pos[1]});
        } else if (kw == QLatin1String("code")) {
            if (t.size() < 4 || !RefCodeTables().contains(t[1].Value))
                Fail(ln, QStringLiteral("ожидается: code ТАБЛИЦА ИДЕНТИФИКАТОР \"Название\"."));
            if (!IsRefCode(t[1].Value.toLatin1().constData(), t[2].Value))
                Fail(ln, FormatStr(QStringLiteral("идентификатор \"%s\" не известен системе."), {t[2].Value}));
            src.Codes.push_back({t[1].Value, t[2].Value, t[3].Value, opt("sql")});
        } else if (kw == QLatin1String("object")) {
            if (pos.isEmpty())
                Fail(ln, QStringLiteral("не указана таблица объекта."));
            TSrcObject *existing = src.ObjectByTable(pos[0]);
            if (existing && pos.size() == 1) {
                cur = existing;  // more fields for an object described above
                continue;
            }
            if (existing)
                Fail(ln, FormatStr(QStringLiteral("объект %s описан дважды."), {pos[0]}));
            if (pos.size() < 3)
                Fail(ln, QStringLiteral("ожидается: object ТАБЛИЦА \"Название\" \"Название для списков\"."));
            auto o = std::make_shared<TSrcObject>();
            o->Line = ln;
            o->Table = pos[0];
            CheckIdent(ln, o->Table);
            o->Capt = pos[1];
            o->Capt2 = pos[2];
            for (int i = 3; i < pos.size(); ++i) {
                const QString &w = pos[i];
                if (w == QLatin1String("meta")) o->Meta = true;
                else if (w == QLatin1String("sys")) o->Sys = true;
                else if (w == QLatin1String("ref")) o->Ref = true;
                else if (w == QLatin1String("tree")) o->Tree = true;
                else if (w == QLatin1String("hastree")) o->HasTree = true;
                else Fail(ln, FormatStr(QStringLiteral("неизвестный признак объекта \"%s\"."), {w}));
            }
            o->Templ = opt("templ");
            const QString show = opt("show");
            if (!show.isEmpty())
                o->Show = show.split(QLatin1Char(','));
            AddAutoFields(*o);
            src.Objects.push_back(o);
            cur = o.get();
        } else if (kw == QLatin1String("table")) {
            TSrcTable tb;
            tb.Line = ln;
            if (pos.size() < 2)
                Fail(ln, QStringLiteral("ожидается: table ИДЕНТИФИКАТОР on=|link= \"Название\" cols=...."));
            tb.SId = pos[0];
            tb.Capt = pos[1];
            tb.Dev = flag("dev");
            tb.On = opt("on");
            const QString link = opt("link");
            if (!link.isEmpty()) {
                const QStringList p = link.split(QLatin1Char('.'));
                if (p.size() != 2)
                    Fail(ln, QStringLiteral("связь записывается как ТАБЛИЦА.СТОЛБЕЦ."));
                tb.LinkTable = p[0];
                tb.LinkField = p[1];
            }
            tb.Cols = opt("cols").split(QLatin1Char(','), Qt::SkipEmptyParts);
            src.Tables.push_back(tb);
        } else if (kw == QLatin1String("card")) {
            TSrcCard c;
            c.Line = ln;
            if (pos.size() < 2)
                Fail(ln, QStringLiteral("ожидается: card ИДЕНТИФИКАТОР on= \"Название\" ctrls=...."));
            c.SId = pos[0];
            c.Capt = pos[1];
            c.On = opt("on");
            if (c.On == QLatin1String("none"))
                c.On.clear();
            c.Ctrls = opt("ctrls").split(QLatin1Char(','), Qt::SkipEmptyParts);
            src.Cards.push_back(c);
        } else if (kw == QLatin1String("filter")) {
            TSrcFilter f;
            f.Line = ln;
            if (pos.size() < 2)
                Fail(ln, QStringLiteral("ожидается: filter ИДЕНТИФИКАТОР on= tbl= \"Название\" tree=...."));
            f.SId = pos[0];
            f.Capt = pos[1];
            f.On = opt("on");
            f.TblSId = opt("tbl");
            f.Tree = ParseTreeExpr(opt("tree"));
            src.Filters.push_back(std::move(f));
        } else if (kw == QLatin1String("row")) {
            TSrcRow r;
            r.Line = ln;
            r.Demo = demo;
            if (pos.size() != 1)
                Fail(ln, QStringLiteral("ожидается: row ТАБЛИЦА СТОЛБЕЦ=ЗНАЧЕНИЕ ...."));
            r.Table = pos[0];
            for (size_t i = 1; i < t.size(); ++i) {
                if (!t[i].HasKey)
                    continue;
                if (t[i].Key == QLatin1String("key")) r.Key = t[i].Value;
                else if (t[i].Key == QLatin1String("parent")) r.Parent = t[i].Value;
                else if (t[i].Key == QLatin1String("password")) r.Password = t[i].Value;
                else r.Values.append({t[i].Key, t[i].Value});
            }
            src.Rows.push_back(r);
        } else if (kw == QLatin1String("grant")) {
            TSrcGrant g;
            g.Line = ln;
            g.Demo = demo;
            if (pos.size() < 2)
                Fail(ln, QStringLiteral("ожидается: grant ЛОГИН ТАБЛИЦА noown= own= ...."));
            g.Login = pos[0];
            g.Table = pos[1];
            g.NoOwn = opt("noown");
            g.Own = opt("own");
            g.Add = flag("add");
            g.Tree = flag("tree");
            for (size_t i = 1; i < t.size(); ++i) {
                if (t[i].Key.startsWith(QLatin1String("grp.")))
                    g.Grp.append({t[i].Key.mid(4), t[i].Value});
                else if (t[i].Key.startsWith(QLatin1String("usr.")))
                    g.Usr.append({t[i].Key.mid(4), t[i].Value});
            }
            for (const QString &a : {g.NoOwn, g.Own})
                if (!a.isEmpty() && !IsRefCode("ACC", a))
                    Fail(ln, FormatStr(QStringLiteral("неизвестный уровень доступа \"%s\"."), {a}));
            src.Grants.push_back(g);
        } else if (kw == QLatin1String("demo")) {
            demo = true;
        } else {
            Fail(ln, FormatStr(QStringLiteral("неизвестное слово \"%s\"."), {kw}));
        }
    }

    // ---- cross checks ----
    for (const TRefCodeIdent &i : RefCodeIdents()) {
        bool found = false;
        for (const TSrcCode &c : src.Codes)
            found = found || (c.Table == QLatin1String(i.Table) && c.SId == QLatin1String(i.SId));
        if (!found)
            Fail(0, FormatStr(QStringLiteral("нет строки кода %s \"%s\"."), {QString::fromLatin1(i.Table), QString::fromLatin1(i.SId)}));
    }
    std::set<QString> depSIds;
    for (const auto &o : src.Objects) {
        int treeLinks = 0;
        for (const auto &f : o->Fields) {
            if (f->Type == ftFK && !f->Virt) {
                TSrcObject *p = src.ObjectByTable(f->Ref);
                if (!p)
                    Fail(f->Line, FormatStr(QStringLiteral("ссылка на неизвестный объект %s."), {f->Ref}));
                if (p->Tree)
                    ++treeLinks;
                if (!f->DepSId.isEmpty() && !depSIds.insert(f->DepSId).second)
                    Fail(f->Line, FormatStr(QStringLiteral("идентификатор связи \"%s\" уже занят."), {f->DepSId}));
            }
            if (!f->AgrTable.isEmpty()) {
                TSrcObject *c = src.ObjectByTable(f->AgrTable);
                TSrcField *cf = c ? c->FieldByName(f->AgrChildField) : nullptr;
                TSrcField *sf = c ? c->FieldByName(f->AgrField) : nullptr;
                if (!cf || cf->Type != ftFK || cf->Ref != o->Table)
                    Fail(f->Line, QStringLiteral("сумма должна идти по ссылке подчинённого объекта на этот объект."));
                if (!sf || sf->Type != f->Type)
                    Fail(f->Line, QStringLiteral("суммируемое поле должно быть того же типа."));
            }
            if (!f->FormulaText.isEmpty()) {
                f->Formula = ParseTreeExpr(f->FormulaText);
                CheckFormula(src, o.get(), *f->Formula, f->Line);
            }
        }
        if (o->HasTree && treeLinks != 1)
            Fail(o->Line, FormatStr(QStringLiteral("у иерархического объекта %s должна быть одна ссылка на иерархию."), {o->Table}));
        if (o->Show.isEmpty()) {
            TSrcField *nf = o->FieldBySId(QStringLiteral("Name"));
            o->Show << (nf ? nf->Field : o->PKField());
        }
        for (const QString &s : o->Show)
            ResolvePath(src, o.get(), s.split(QLatin1Char('>')), o->Line);
        if (o->Templ.isEmpty())
            o->Templ = QStringList(QList<QString>(o->Show.size(), QStringLiteral("%s"))).join(QLatin1Char(' '));
        if (SubStrCount(QStringLiteral("%s"), o->Templ) != o->Show.size())
            Fail(o->Line, QStringLiteral("число %s в шаблоне не равно числу полей шаблона."));
    }
    for (const TSrcTable &tb : src.Tables) {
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
    for (const TSrcFilter &f : src.Filters) {
        TSrcObject *o = src.ObjectByTable(f.On);
        if (!o)
            Fail(f.Line, QStringLiteral("фильтр указан для неизвестного объекта."));
        CheckFilter(src, o, *f.Tree, f.Line);
    }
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
    for (const TSrcGrant &g : src.Grants)
        if (g.Table != QLatin1String("*") && !src.ObjectByTable(g.Table))
            Fail(g.Line, FormatStr(QStringLiteral("права на неизвестный объект %s."), {g.Table}));
    return src;
}
