#pragma once
// The start-up self-check of the names the code looks up (game/RV_LookedUpNames.h).
#include <string>
#include <vector>

class CRV_NameServer;

// One text per looked-up name the table lacks, or holds in a group of another type.
std::vector<std::string> FindMissingNames(const CRV_NameServer& names);
// Writes each problem as one "ERROR: " line to the session log; the number of problems.
size_t CheckLookedUpNames(const CRV_NameServer& names);
