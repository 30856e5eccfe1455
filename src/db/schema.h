#pragma once

// The schema statements that keep the database tables in step with the
// catalogue (TDB::CreateTable, DropTable, CreateField, DropField, CreateFK,
// CreateFKTrigger, DropFKTrigger, declared in tdb.h). Every name they put
// into statement text is checked with IsValidIdentifier first; values never
// appear in them.

#include "refcodes.h"

// Name of the child-deleting trigger that CreateFKTrigger makes.
QString FKTriggerName(const QString &AParentTable, const QString &AChildTable);
