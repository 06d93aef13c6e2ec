#pragma once
// The engine's shared message tables (Windows-1251 formats) and the shared texts for the player.

// The stream message table (Windows-1251 formats; "%s" = the resource name or path).
extern const char* const g_aStreamErrors[8];
// The IO message table ("%s" = name or path, "%ld" = resource ID through IdArg).
extern const char* const g_aIOErrors[7];

// The two shared texts for the player.
extern const char* const g_szDirectXUserText;
extern const char* const g_szInterfaceFileUserText;
