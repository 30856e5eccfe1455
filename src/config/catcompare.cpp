/*
 * Compares a catalogue held in memory with one loaded from the database and describes each
 * difference as one line of text. Objects are matched by OBJ_ID, their fields by FLD_ID and their
 * links by DEP_ID. Each matched pair is compared by stored values, by the items it refers to
 * (compared by id), by formula text and formula nodes, and by its value template. Values of
 * virtual columns, as the loaded catalogue lists them, are skipped. Items without an id, or with
 * an id seen twice, are reported, and only the first of each id takes part in the matching.
 */
#include "catcompare.h"

#include "catalogue/objlist.h"

#include <map>
#include <optional>
#include <set>

namespace {

// The id an item keeps in its key column; none while it has no key yet.
std::optional<int> idOf(const TSObj *AItem, const QString &AColumn)
{
    // A missing item gives no id, so two missing references compare equal, while a missing and a
    // present one differ.
    if (!AItem)
        return std::nullopt;
    const TObjFld *v = AItem->FindFld(AColumn);
    if (!v || v->Value.isEmptyOrNull())
        return std::nullopt;
    return int(v->Value.toInt());
}
std::optional<int> objId(const TObj *AObj) { return idOf(AObj, QStringLiteral("OBJ_ID")); }
std::optional<int> fldId(const TFld *AFld) { return idOf(AFld, QStringLiteral("FLD_ID")); }
std::optional<int> depId(const TObjLink *ALink) { return idOf(ALink, QStringLiteral("DEP_ID")); }

QString idText(std::optional<int> AId) { return AId ? QString::number(*AId) : QStringLiteral("нет"); }

// Strings are quoted, so the text "1" can be told apart from the number 1. Empty and null values
// are shown as a fixed word.
QString valueText(const Variant &AValue)
{
    if (AValue.isEmptyOrNull())
        return QStringLiteral("пусто");
    if (AValue.type() == Variant::Type::String)
        return QLatin1Char('"') + AValue.stringValue() + QLatin1Char('"');
    return AValue.toString(QLocale::c());
}

// Equal values: empty equals empty (unassigned or null), a flag equals its
// number (memory keeps true, the database 1), numbers compare by value.
bool sameValue(const Variant &A, const Variant &B)
{
    // Null against 0 or against an empty string counts as different. Only two empty values are
    // equal.
    if (A.isEmptyOrNull() || B.isEmptyOrNull())
        return A.isEmptyOrNull() && B.isEmptyOrNull();
    // Example: true becomes 1 and then equals a stored 1.
    auto plain = [](const Variant &v) { return v.type() == Variant::Type::Bool ? Variant(v.boolValue() ? 1 : 0) : v; };
    return plain(A) == plain(B);
}

// A formula node by what it means, in the order of the tree.
struct TNodeMeaning {
    // The function id, literal value and field id of one node, and the field ids along its path.
    Variant Func, Value;
    std::optional<int> Fld;
    std::vector<std::optional<int>> Path;

    // Func and Value go through sameValue, so a flag equals its number. Field ids compare as
    // optionals, so two absent ids are equal.
    bool operator==(const TNodeMeaning &AOther) const
    {
        return sameValue(Func, AOther.Func) && sameValue(Value, AOther.Value) && Fld == AOther.Fld
               && Path == AOther.Path;
    }
};

// Writes each node before its children, in list order. Two trees of the same shape therefore give
// vectors that line up index by index. A null root gives an empty vector.
void flatten(const TFormulaTree *ANode, std::vector<TNodeMeaning> &AOut)
{
    if (!ANode)
        return;
    TNodeMeaning m{ANode->FuncId(), ANode->Value(), fldId(ANode->FldValue()), {}};
    for (TFld *p : ANode->Path)
        m.Path.push_back(fldId(p));
    AOut.push_back(m);
    for (const auto &c : ANode->FormulaTreeList)
        flatten(c.get(), AOut);
}

// A formula whose text cannot be built gives a marker that contains the error text. This lets it
// still take part in the text comparison.
QString formulaText(const TFormula &AFormula)
{
    try {
        return AFormula.Text();
    } catch (const std::exception &e) {
        return FormatStr(QStringLiteral("<не читается: %s>"), {ExceptionFullText(e)});
    }
}

class TComparer {
public:
    // Virtual columns are collected from the loaded catalogue only, keyed by each object's table.
    // compareValues looks them up by the catalogue table it is given (OBJ, FLD or DEP).
    TComparer(const TObjList &AMemory, const TObjList &ALoaded) : m_memory(AMemory), m_loaded(ALoaded)
    {
        // Virtual values are no stored values: which they are, the loaded
        // catalogue says.
        for (const auto &o : ALoaded)
            for (TFld *f : o->FldList)
                if (f->Virt())
                    m_virtual[o->Table()].insert(f->Field());
    }

    QStringList Run()
    {
        const auto memory = objects(m_memory, QStringLiteral("в памяти"));
        const auto loaded = objects(m_loaded, QStringLiteral("в базе данных"));
        // Objects found only in memory are reported first. Loaded objects follow in id order, each
        // either reported as missing from memory or compared with its match.
        for (const auto &[id, o] : memory)
            if (!loaded.count(id))
                add(FormatStr(QStringLiteral("%s есть в памяти, но не в базе данных."), {objLabel(o)}));
        for (const auto &[id, o] : loaded) {
            auto m = memory.find(id);
            if (m == memory.end())
                add(FormatStr(QStringLiteral("%s есть в базе данных, но не в памяти."), {objLabel(o)}));
            else
                compareObj(m->second, o);
        }
        return m_out;
    }

private:
    const TObjList &m_memory;
    const TObjList &m_loaded;
    std::map<QString, std::set<QString>> m_virtual;  // table -> virtual columns
    QStringList m_out;

    // Unlike the row checks, lines are not deduplicated here, so a difference found twice is
    // listed twice.
    void add(const QString &ALine) { m_out << ALine; }

    // Indexes a list by OBJ_ID. emplace keeps the first object of a repeated id, and the later one
    // is only reported.
    std::map<int, const TObj *> objects(const TObjList &AList, const QString &AWhere)
    {
        std::map<int, const TObj *> r;
        for (const auto &o : AList) {
            const auto id = objId(o.get());
            if (!id)
                add(FormatStr(QStringLiteral("Объект \"%s\" %s без кода (OBJ_ID)."), {o->Table(), AWhere}));
            else if (!r.emplace(*id, o.get()).second)
                add(FormatStr(QStringLiteral("Объект OBJ_ID=%s %s встречается дважды."), {*id, AWhere}));
        }
        return r;
    }

    static QString objLabel(const TObj *AObj)
    {
        return FormatStr(QStringLiteral("Объект \"%s\" (OBJ_ID=%s)"), {AObj->Table(), idText(objId(AObj))});
    }
    static QString fldLabel(const TObj *AObj, const TFld *AFld)
    {
        return FormatStr(QStringLiteral("%s, поле \"%s\" (FLD_ID=%s)"),
                         {objLabel(AObj), AFld->Field(), idText(fldId(AFld))});
    }
    // Names the link's child field with its object's table when that object is known, and with a
    // question mark when the field is missing.
    static QString linkLabel(const TObj *AObj, const QString &AList, const TObjLink *ALink)
    {
        const TFld *child = ALink->ChildFld();
        const TObj *childObj = child ? child->Obj() : nullptr;
        const QString childName = child ? (childObj ? childObj->Table() + QLatin1Char('.') : QString()) + child->Field()
                                        : QStringLiteral("?");
        const TObj *parent = ALink->ParentObj();
        return FormatStr(
            QStringLiteral("%s, %s DEP_ID=%s (\"%s\" → \"%s\")"),
            {objLabel(AObj), AList, idText(depId(ALink)), childName, parent ? parent->Table() : QStringLiteral("?")});
    }

    // The stored values of two items of the catalogue table ATable.
    void compareValues(const QString &ALabel, const QString &ATable, const TSObj &AMemory, const TSObj &ALoaded)
    {
        // operator[] gives an empty set for a table with no virtual columns, so then every column
        // is compared.
        const std::set<QString> &virt = m_virtual[ATable];
        // Loaded names are compared first, then the names found only in memory. seen makes sure
        // each name is compared once, even when it appears in both lists.
        std::set<QString> seen;
        auto one = [&](const QString &AName) {
            if (virt.count(AName) || !seen.insert(AName).second)
                return;
            const TObjFld *m = AMemory.FindFld(AName);
            const TObjFld *l = ALoaded.FindFld(AName);
            // A value missing in memory is reported before the loaded side is looked at. So when
            // both sides lack a name, only the memory side is named.
            if (!m)
                add(FormatStr(QStringLiteral("%s: значения %s в памяти нет."), {ALabel, AName}));
            else if (!l)
                add(FormatStr(QStringLiteral("%s: значения %s в базе данных нет."), {ALabel, AName}));
            else if (!sameValue(m->Value, l->Value))
                add(FormatStr(QStringLiteral("%s: %s в памяти %s, в базе данных %s."),
                              {ALabel, AName, valueText(m->Value), valueText(l->Value)}));
        };
        for (int i = 0; i < ALoaded.Count(); ++i)
            one(ALoaded.Item(i).Field);
        for (int i = 0; i < AMemory.Count(); ++i)
            one(AMemory.Item(i).Field);
    }

    // AId turns each referenced item into its optional id. The ids are compared, not the items, so
    // two different objects with the same id count as equal.
    template <class T, class F>
    void compareRef(const QString &ALabel, const QString &AWhat, const T *AMemory, const T *ALoaded, F AId)
    {
        const auto m = AId(AMemory), l = AId(ALoaded);
        if (m != l)
            add(FormatStr(QStringLiteral("%s: %s в памяти %s, в базе данных %s."),
                          {ALabel, AWhat, idText(m), idText(l)}));
    }

    void compareObj(const TObj *AMemory, const TObj *ALoaded)
    {
        const QString label = objLabel(ALoaded);
        compareValues(label, QStringLiteral("OBJ"), *AMemory, *ALoaded);
        // The key field is compared by its FLD_ID only.
        compareRef(label, QStringLiteral("ключевое поле (FLD_ID)"), AMemory->PKFld, ALoaded->PKFld, fldId);

        // Fields by id.
        std::map<int, const TFld *> memFlds, loadFlds;
        auto index = [&](const TObj *o, std::map<int, const TFld *> &out, const QString &where) {
            for (const TFld *f : o->FldList) {
                const auto id = fldId(f);
                if (!id)
                    add(FormatStr(QStringLiteral("%s: поле \"%s\" %s без кода (FLD_ID)."), {label, f->Field(), where}));
                else if (!out.emplace(*id, f).second)
                    add(FormatStr(QStringLiteral("%s: поле FLD_ID=%s %s встречается дважды."), {label, *id, where}));
            }
        };
        index(AMemory, memFlds, QStringLiteral("в памяти"));
        index(ALoaded, loadFlds, QStringLiteral("в базе данных"));
        for (const auto &[id, f] : memFlds)
            if (!loadFlds.count(id))
                add(FormatStr(QStringLiteral("%s есть в памяти, но не в базе данных."), {fldLabel(AMemory, f)}));
        for (const auto &[id, f] : loadFlds) {
            auto m = memFlds.find(id);
            if (m == memFlds.end())
                add(FormatStr(QStringLiteral("%s есть в базе данных, но не в памяти."), {fldLabel(ALoaded, f)}));
            else
                compareFld(fldLabel(ALoaded, f), m->second, f);
        }

        // Link labels name the loaded object. Matched objects share their OBJ_ID, so the label
        // reads the same for both sides.
        compareLinks(ALoaded, QStringLiteral("подчинённая связь"), AMemory->ChildList, ALoaded->ChildList);
        compareLinks(ALoaded, QStringLiteral("родительская связь"), AMemory->ParentList, ALoaded->ParentList);
        compareTempl(label, AMemory->TemplFldList, ALoaded->TemplFldList);
    }

    void compareFld(const QString &ALabel, const TFld *AMemory, const TFld *ALoaded)
    {
        compareValues(ALabel, QStringLiteral("FLD"), *AMemory, *ALoaded);
        compareRef(ALabel, QStringLiteral("объект поля (OBJ_ID)"), AMemory->Obj(), ALoaded->Obj(), objId);
        compareRef(ALabel, QStringLiteral("объект ссылки (OBJ_ID)"), AMemory->FKObj(), ALoaded->FKObj(), objId);
        // The rule id is a plain value and goes through sameValue, not through an id lookup.
        if (!sameValue(AMemory->FKRuleId(), ALoaded->FKRuleId()))
            add(FormatStr(QStringLiteral("%s: правило связи (FKRULE_ID) в памяти %s, в базе данных %s."),
                          {ALabel, valueText(AMemory->FKRuleId()), valueText(ALoaded->FKRuleId())}));
        compareRef(ALabel, QStringLiteral("связь суммы (DEP_ID)"), AMemory->AgrObjLink(), ALoaded->AgrObjLink(), depId);
        compareRef(ALabel, QStringLiteral("суммируемое поле (FLD_ID)"), AMemory->AgrFld(), ALoaded->AgrFld(), fldId);

        // The text is compared first, and a text difference ends the formula check. The node
        // comparison below then finds what equal texts can hide. Example: both texts are the same,
        // but one node's field is FLD_ID 12 in memory and 13 in the database.
        const QString memText = formulaText(AMemory->Formula), loadText = formulaText(ALoaded->Formula);
        if (memText != loadText) {
            add(FormatStr(QStringLiteral("%s: формула в памяти \"%s\", в базе данных \"%s\"."),
                          {ALabel, memText, loadText}));
            return;
        }
        std::vector<TNodeMeaning> m, l;
        flatten(AMemory->Formula.FormulaTreeRoot.get(), m);
        flatten(ALoaded->Formula.FormulaTreeRoot.get(), l);
        if (m.size() != l.size()) {
            add(FormatStr(QStringLiteral("%s: в формуле в памяти %s узлов, в базе данных %s."),
                          {ALabel, int(m.size()), int(l.size())}));
            return;
        }
        // Only the first node that differs is reported, numbered from 1 in the order flatten wrote
        // the nodes.
        for (size_t i = 0; i < m.size(); ++i)
            if (!(m[i] == l[i])) {
                add(FormatStr(QStringLiteral("%s: формула различается в узле %s (функция, значение, поле или путь)."),
                              {ALabel, int(i) + 1}));
                return;
            }
    }

    void compareLinks(const TObj *AObj, const QString &AList, const TObjLinkList &AMemory, const TObjLinkList &ALoaded)
    {
        std::map<int, const TObjLink *> mem, load;
        auto index = [&](const TObjLinkList &list, std::map<int, const TObjLink *> &out, const QString &where) {
            for (const TObjLink *l : list) {
                const auto id = depId(l);
                if (!id)
                    add(FormatStr(QStringLiteral("%s %s без кода."), {linkLabel(AObj, AList, l), where}));
                else if (!out.emplace(*id, l).second)
                    add(FormatStr(QStringLiteral("%s %s встречается дважды."), {linkLabel(AObj, AList, l), where}));
            }
        };
        index(AMemory, mem, QStringLiteral("в памяти"));
        index(ALoaded, load, QStringLiteral("в базе данных"));
        for (const auto &[id, l] : mem)
            if (!load.count(id))
                add(FormatStr(QStringLiteral("%s есть в памяти, но не в базе данных."), {linkLabel(AObj, AList, l)}));
        for (const auto &[id, l] : load) {
            auto m = mem.find(id);
            if (m == mem.end()) {
                add(FormatStr(QStringLiteral("%s есть в базе данных, но не в памяти."), {linkLabel(AObj, AList, l)}));
                continue;
            }
            const QString label = linkLabel(AObj, AList, l);
            // Matched links are compared by stored DEP values, then by their parent object and
            // their link field ids.
            compareValues(label, QStringLiteral("DEP"), *m->second, *l);
            compareRef(label, QStringLiteral("родительский объект (OBJ_ID)"), m->second->ParentObj(), l->ParentObj(),
                       objId);
            compareRef(label, QStringLiteral("поле ссылки (FLD_ID)"), m->second->ChildFld(), l->ChildFld(), fldId);
        }
    }

    void compareTempl(const QString &ALabel, const TTemplFldList &AMemory, const TTemplFldList &ALoaded)
    {
        // Different counts give one line and end the template check, since elements are matched
        // only by position.
        if (AMemory.Count() != ALoaded.Count()) {
            add(FormatStr(QStringLiteral("%s: в шаблоне значения в памяти %s элементов, в базе данных %s."),
                          {ALabel, AMemory.Count(), ALoaded.Count()}));
            return;
        }
        // Each element becomes its path's field ids followed by its own field id. Example: path
        // field 5 and field 9 give "5 > 9".
        auto path = [](const TObjValue *v) {
            QStringList ids;
            for (TFld *f : v->Path)
                ids << idText(fldId(f));
            ids << idText(fldId(v->Fld()));
            return ids.join(QStringLiteral(" > "));
        };
        for (int i = 0; i < ALoaded.Count(); ++i) {
            // Positions are compared one to one, so the same elements in another order are
            // reported as differences.
            const QString m = path(AMemory[i]), l = path(ALoaded[i]);
            if (m != l)
                add(FormatStr(
                    QStringLiteral("%s: элемент шаблона значения %s в памяти — поля %s, в базе данных — поля %s."),
                    {ALabel, i + 1, m, l}));
        }
    }
};

}  // namespace

// The comparer keeps references to both lists only for the duration of this call.
QStringList CatalogueDifferences(const TObjList &AMemory, const TObjList &ALoaded)
{
    return TComparer(AMemory, ALoaded).Run();
}
