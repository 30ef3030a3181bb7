/*
 * Checks the message tables against a second copy of their texts, and the language choice against
 * sample locale names. The texts are compared row by row, so kShipped and LanguageTable must keep
 * the same order. The choice is tested for single names, for the English default and for
 * ':'-separated lists. Where a test must know which table was chosen it compares addresses,
 * because EN and JP hold equal texts.
 */
#include "shell/message_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace deltaup {
namespace {

// The texts as shipped, with the letters outside ASCII written as code
// points so that a wrong source encoding cannot hide on both sides.
struct ExpectedTable {
  std::string_view code;
  MessageTable texts;
};

// A text changed in a table must be changed here too, in the row at the same position. JP repeats
// the English texts in full instead of referring to them, so a change to either row shows up.
const ExpectedTable kShipped[] = {
    {"EN",
     {u"Error", u"Please locate %s.", u"Done", u"Skip", u"Ok",
      u"File not found", u"CRC MISMATCH", u"FAILED", u"Not Enough Disk Space",
      u"Update", u"Exit"}},
    {"FR",
     {u"Erreur", u"Veuillez localiser %s", u"Effectu\u00E9", u"Passer", u"Ok",
      u"Fichier non trouv\u00E9", u"Correspondance CRC invalide", u"Echec",
      u"Espace disque insuffisant", u"Mise \u00E0 jour", u"Quitter"}},
    {"DE",
     {u"Fehler", u"Bitte %s finden.", u"Fertig", u"\u00DCberspringen", u"OK",
      u"Datei nicht gefunden", u"Keine CRC-\u00DCbereinstimmung ",
      u"Gescheitert", u"Nicht gen\u00FCgend freier Speicherplatz",
      u"Aktualisierung", u"Beenden"}},
    {"IT",
     {u"Errore", u"Trovare %s", u"Fatto", u"Salta", u"Ok",
      u"Impossibile trovare il file", u"Discrepanza CRC", u"Non riuscito",
      u"Spazio su disco insufficiente", u"Aggiorna", u"Esci"}},
    {"ES",
     {u"Error", u"Localiza %s por favor", u"Hecho", u"Omitir", u"OK",
      u"Archivo no encontrado", u"Desacuerdo CRC ", u"Fallo",
      u"No hay suficiente espacio en el disco", u"Actualizar", u"Salir"}},
    {"JP",
     {u"Error", u"Please locate %s.", u"Done", u"Skip", u"Ok",
      u"File not found", u"CRC MISMATCH", u"FAILED", u"Not Enough Disk Space",
      u"Update", u"Exit"}},
};

TEST(MessageTablesTest, EveryTableHoldsTheShippedTextsInMatchingOrder) {
  // Stops the test when a language was added on one side only; the loop would otherwise index
  // kShipped past its end.
  ASSERT_EQ(LanguageTable.size(), std::size(kShipped));
  for (size_t row = 0; row < LanguageTable.size(); ++row) {
    const ExpectedTable& expected = kShipped[row];
    // An ASSERT, so that rows in a different order end the test here and do not produce a mismatch
    // for nearly every text.
    ASSERT_EQ(LanguageTable[row].code, expected.code);
    for (int index = 0; index < kMessageCount; ++index) {
      EXPECT_EQ(std::u16string((*LanguageTable[row].table)[index]),
                std::u16string(expected.texts[index]))
          << expected.code << " index " << index;
    }
  }
}

TEST(MessageTablesTest, CrcMismatchKeepsItsTrailingBlankInGermanAndSpanish) {
  const MessageTable& german = SelectMessageTable("DEU");
  const MessageTable& spanish = SelectMessageTable("ESP");
  // Counted in UTF-16 units with the blank: 25 for the words, in which the U+00DC is one unit, and
  // 1 for the blank. The Spanish text is 14 and 1.
  EXPECT_EQ(german[TextCrcMismatch].size(), 26u);
  EXPECT_EQ(german[TextCrcMismatch].back(), u' ');
  EXPECT_EQ(spanish[TextCrcMismatch].size(), 15u);
  EXPECT_EQ(spanish[TextCrcMismatch].back(), u' ');
}

// Covers both styles of name. "JPN" begins with the code JP, but "ja_JP" begins with JA, which no
// entry has, and so gets EN. Names shorter than two characters get EN as well.
TEST(MessageTablesTest, LocaleNameSelectsByItsFirstTwoLetters) {
  const struct {
    const char* name;
    const char* code;
  } cases[] = {
      // Windows abbreviated language names.
      {"ENU", "EN"}, {"ENG", "EN"}, {"FRA", "FR"}, {"fra", "FR"},
      {"DEU", "DE"}, {"deu", "DE"}, {"ITA", "IT"}, {"ESP", "ES"},
      {"ESN", "ES"}, {"JPN", "JP"}, {"PTB", "EN"}, {"NLD", "EN"},
      {"CHS", "EN"},
      // POSIX locale names.
      {"de_DE", "DE"}, {"de_DE.UTF-8", "DE"}, {"fr_CA.ISO-8859-1", "FR"},
      {"it_IT", "IT"}, {"es_ES@euro", "ES"}, {"en_GB", "EN"},
      {"ja_JP", "EN"}, {"pt_BR", "EN"}, {"C", "EN"}, {"C.UTF-8", "EN"},
      {"POSIX", "EN"}, {"", "EN"}, {"d", "EN"},
  };
  for (const auto& c : cases) {
    const MessageTable* selected = &SelectMessageTable(c.name);
    // Finds the entry back from the address of its table. Comparing the texts could not tell EN
    // from JP.
    const LanguageEntry* entry = nullptr;
    for (const LanguageEntry& e : LanguageTable) {
      if (e.table == selected) entry = &e;
    }
    // Must stop the test, as the next line dereferences entry.
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(entry->code, c.code) << c.name;
  }
}

TEST(MessageTablesTest, EnglishIsTheDefault) {
  // Ties the default to row 0, the entry SelectLanguageEntry falls back to.
  EXPECT_EQ(&EnglishMessages(), LanguageTable[0].table);
  EXPECT_EQ(EnglishMessages()[TextExit], u"Exit");
}

// ---- Language choice for the texts the command line adds ----

// A Linux user's LANGUAGE list stands before the locale's name: the first
// name that matches a table wins, whatever comes after it.
TEST(MessageTablesTest, AListOfNamesIsMatchedNameByName) {
  // "pt:de:fr_FR" gives DE because no table matches pt and de stands before fr. Empty names, as in
  // "::fr_FR.UTF-8" and ":", are passed over, and "es:" is settled before its empty last name is
  // reached.
  const struct {
    const char* names;
    const char* code;
  } cases[] = {
      {"de:en", "DE"},        {"pt:de:fr_FR", "DE"}, {"pt_BR:sv:en_US", "EN"},
      {"pt:sv", "EN"},        {"::fr_FR.UTF-8", "FR"}, {"C:it_IT", "IT"},
      {"es:", "ES"},          {"JPN:de", "JP"},        {":", "EN"},
  };
  for (const auto& c : cases) {
    const LanguageEntry& entry = SelectLanguageEntry(c.names);
    EXPECT_EQ(entry.code, c.code) << c.names;
    // Both functions must agree on every list, since callers may use either.
    EXPECT_EQ(&SelectMessageTable(c.names), entry.table) << c.names;
  }
}

}  // namespace
}  // namespace deltaup
