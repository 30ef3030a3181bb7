/*
 * Holds the user-interface texts as constant tables and picks one of them from a locale name or
 * from a ':'-separated list of names. SelectLanguageEntry does the search, taking the names from
 * left to right and trying each against LanguageTable. SelectMessageTable only follows the table
 * pointer of the entry found, so the two choices cannot differ.
 */
#include "shell/message_tables.h"

#include <algorithm>

namespace deltaup {
namespace {

// A text's position is its MessageIndex, here and in the tables below. A text left out would still
// compile: the later ones would move up and the last would be an empty view.
constexpr MessageTable kEnglish = {
    u"Error", u"Please locate %s.", u"Done", u"Skip", u"Ok",
    u"File not found", u"CRC MISMATCH", u"FAILED", u"Not Enough Disk Space",
    u"Update", u"Exit"};

constexpr MessageTable kFrench = {
    u"Erreur", u"Veuillez localiser %s", u"Effectué", u"Passer", u"Ok",
    u"Fichier non trouvé", u"Correspondance CRC invalide", u"Echec",
    u"Espace disque insuffisant", u"Mise à jour", u"Quitter"};

// "Keine CRC-Übereinstimmung " ends with a blank, as shipped.
constexpr MessageTable kGerman = {
    u"Fehler", u"Bitte %s finden.", u"Fertig", u"Überspringen", u"OK",
    u"Datei nicht gefunden", u"Keine CRC-Übereinstimmung ", u"Gescheitert",
    u"Nicht genügend freier Speicherplatz", u"Aktualisierung", u"Beenden"};

constexpr MessageTable kItalian = {
    u"Errore", u"Trovare %s", u"Fatto", u"Salta", u"Ok",
    u"Impossibile trovare il file", u"Discrepanza CRC", u"Non riuscito",
    u"Spazio su disco insufficiente", u"Aggiorna", u"Esci"};

// "Desacuerdo CRC " ends with a blank, as shipped.
constexpr MessageTable kSpanish = {
    u"Error", u"Localiza %s por favor", u"Hecho", u"Omitir", u"OK",
    u"Archivo no encontrado", u"Desacuerdo CRC ", u"Fallo",
    u"No hay suficiente espacio en el disco", u"Actualizar", u"Salir"};

// Japanese systems have always been shown the English texts.
constexpr MessageTable kJapanese = kEnglish;

// Changes a to z only, so matching does not depend on the C locale as toupper would.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// Only locale_name is folded, so code must be upper case already. The size test comes first, which
// makes "" and "d" a plain mismatch.
bool CodeMatches(std::string_view code, std::string_view locale_name) {
  return locale_name.size() >= 2 && AsciiUpper(locale_name[0]) == code[0] &&
         AsciiUpper(locale_name[1]) == code[1];
}

}  // namespace

// EN must stay in row 0, the fallback of SelectLanguageEntry. JP has English texts but a table
// object of its own, so the two rows still differ by address.
const std::array<LanguageEntry, 6> LanguageTable = {{
    {"EN", &kEnglish},
    {"FR", &kFrench},
    {"DE", &kGerman},
    {"IT", &kItalian},
    {"ES", &kSpanish},
    {"JP", &kJapanese},
}};

const MessageTable& EnglishMessages() { return kEnglish; }

const MessageTable& SelectMessageTable(std::string_view locale_name) {
  return *SelectLanguageEntry(locale_name).table;
}

// ---- Language choice for the texts the command line adds ----

const LanguageEntry& SelectLanguageEntry(std::string_view locale_name) {
  // With <= an empty name, also the one after a final ':', still takes its turn and matches
  // nothing.
  for (size_t start = 0; start <= locale_name.size();) {
    // The last name has no ':' after it, and min turns npos into the size. "pt:sv" is cut into [0,
    // 2) and [3, 5); start then becomes 6, past the size of 5, and the loop ends.
    const size_t end = std::min(locale_name.find(':', start), locale_name.size());
    const std::string_view name = locale_name.substr(start, end - start);
    for (const LanguageEntry& entry : LanguageTable) {
      if (CodeMatches(entry.code, name)) return entry;
    }
    start = end + 1;
  }
  return LanguageTable[0];
}

}  // namespace deltaup
