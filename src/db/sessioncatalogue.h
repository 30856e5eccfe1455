#pragma once

// What the session asks of the catalogue it carries. The session lives below
// the catalogue, so it knows the catalogue only through this interface; the
// catalogue layer hands it the real one (see InstallCatalogue).
class TSessionCatalogue {
public:
    virtual ~TSessionCatalogue() = default;
    // Reads the catalogue from the session's database (at login).
    virtual void Load() = 0;
    // Forgets everything read (at logout).
    virtual void Clear() = 0;
};
