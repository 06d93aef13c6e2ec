#pragma once
// The start-up self-check of the names the code looks up (game/RV_LookedUpNames.h).
#include <string>
#include <vector>

class CRV_IOManager;
class CRV_NameServer;

// One text per looked-up name the table lacks, or holds in a group of another type.
std::vector<std::string> FindMissingNames(const CRV_NameServer& names);
// Writes each problem as one "ERROR: " line to the session log; the number of problems.
size_t CheckLookedUpNames(const CRV_NameServer& names);

// One text per text resource (a name in a group of type NT_TEXT) that cannot be read or lacks a
// non-empty text in Russian (1049) or English (1033): the game shows such a text blank or in the
// other language.
std::vector<std::string> FindTextsWithoutBothLanguages(const CRV_NameServer& names,
                                                       const CRV_IOManager& io);
// Writes each as one "ERROR: " line to the session log; their number.
size_t CheckTextLanguages(const CRV_NameServer& names, const CRV_IOManager& io);
