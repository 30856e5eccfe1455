#pragma once

// What a person arranged on the desk (window sizes, columns, sorts) is kept
// between runs in Qt's settings of the application, per user of the
// machine, and within them per database and per user of the program, so
// that two logins on one machine or one login on two databases do not
// disturb each other.

#include <QSettings>

#include <memory>

// The settings of this user of the machine, whatever the database (the main
// window's place and size).
std::unique_ptr<QSettings> AppSettings();

// The settings of the running session, opened at its group; before a login,
// at the group of no database.
std::unique_ptr<QSettings> DeskSettings();
