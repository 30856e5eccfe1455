#pragma once

// The default table layout and card of an object made while the system runs,
// in the shape the database creation gives them, and the columns and
// controls of its fields in them. Everything runs on the session's write
// transaction, which the caller starts and commits.

#include <QString>

class TDB;

// Inserts the default table layout "Main" and the default card "Main" of the
// object AObjId, each with its root only (the key column of the layout; the
// card's root control). They take the object's captions from its row, the
// list caption for the layout, the caption for the card; ACapt stands in for
// a caption the row leaves empty.
void CreateDefaultLayouts(TDB &ADB, int AObjId, const QString &ACapt);

// Appends the field AFldId of the object AObjId (its row already inserted)
// as the last column of the object's default table layouts, its own and
// those of the links in which it is the child, and as the last control of
// its default cards. A link column carries the referenced object's value
// template as its columns. The key, virtual and metadata fields are not
// shown.
void AddFieldToDefaultLayouts(TDB &ADB, int AObjId, int AFldId);

// Removes the column and the control that show the field AFldId directly in
// its own object's default layouts and cards, a link column with its template
// columns; the trees close up and are otherwise left as they were.
void RemoveFieldFromDefaultLayouts(TDB &ADB, int AFldId);
