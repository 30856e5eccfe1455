#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <vector>

// A catalogue row the program could not use: the item it describes is left
// out of the session (with whatever needs it), everything else works.
struct TLoadProblem {
    // What the item is, in the words of the configurator: "Объект", "Поле",
    // "Связь", "Формула", "Шаблон", "Таблица", "Карточка", "Набор деталей".
    QString Kind;
    // The catalogue table and the id of the row at fault.
    QString Table;
    int RowId = 0;
    // The object the item belongs to (0 when none) and the field, when the
    // item is a field or hangs on one (0 when none).
    int ObjId = 0;
    int FldId = 0;
    // The item as people know it, e.g. "Сделка.Валюта".
    QString Item;
    // What is wrong with the row.
    QString Text;
    // The id of a field the row refers to that the catalogue does not hold
    // (0 when none): when that field was left out itself, the row is a
    // consequence of its problem rather than a problem of its own.
    int CauseFldId = 0;
    // What is unavailable because of it, one item each, the item itself
    // first.
    QStringList LeftOut;

    // One line: the item, its row, the fault and what is unavailable.
    QString Line() const;
};

using TLoadProblems = std::vector<TLoadProblem>;

// The text of an error as one line of a problem (its lines, those of the
// engine's details too, joined by blanks).
QString LoadProblemText(const std::exception &AError);

// One line for ordinary users naming what is unavailable; empty when
// nothing is.
QString LoadProblemsNotice(const TLoadProblems &AProblems);
