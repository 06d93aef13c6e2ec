/*
 * Holds the message formats for stream and IO errors and two fixed texts for the player. A message
 * is picked by its index, so the order matters.
 */
#include "Kernel/core/RV_Messages.h"

// Entries 2, 3, 5 and 6 take no argument; the others take one string.
const char* const g_aStreamErrors[8] = {
    "Ошибка при чтении из файла %s",
    "Ошибка при записи в файл %s",
    "Попытка чтения из неоткрытого для чтения файла",
    "Попытка записи в неоткрытый для записи файл",
    "Ошибочный формат файла %s",
    "Попытка чтения из неоткрытого для чтения файла",
    "Попытка записи в неоткрытый для записи файл",
    "Попытка записи в неоткрытый для записи файл %s",
};

// Entries 2 and 3 take a long, entry 5 nothing, the others one string.
const char* const g_aIOErrors[7] = {
    "Невозможно открыть файл %s для чтения.",
    "Невозможно открыть файл %s для записи.",
    "Попытка чтения файла по идентификатору %ld,\n не найденному в таблице имён",
    "Попытка записи файла по идентификатору %ld,\n не найденному в таблице имён",
    "Ошибочный формат файла %s",
    "Попытка чтения из неоткрытого для чтения файла",
    "Попытка записи в неоткрытый для записи файл %s",
};

const char* const g_szDirectXUserText = "Unable to initialize DirectX drivers.";
const char* const g_szInterfaceFileUserText =
    "Unable to locate interface file.\n It is possibly corrupted or\nhas an inproper version.\n"
    "You may need to reinstall the game.";
