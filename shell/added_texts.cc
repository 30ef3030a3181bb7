/*
 * Supplies the patcher's extra texts in six languages and fills in their details and counts. Each
 * language is a constant array indexed by AddedTextIndex, and a pointer array lines these up with
 * LanguageTable. A caller's MessageTable serves as the language key: AddedTextsFor matches its
 * address against LanguageTable and returns the array at the same position. FormatAddedText and
 * FormatEntryCounts look up their text this way and return a filled copy, while FillCounts works
 * on text it is handed. The only shared state is constant, so calls need no particular order.
 */
#include "shell/added_texts.h"

namespace deltaup {
namespace {

// Position alone gives a string its meaning: the tenth entry is TextFilesToUpdate, index 9.
// Insert, remove or move an entry in all six tables and in AddedTextIndex together. Too many
// strings fail to compile, but too few leave empty views at the end. This table is also the
// fallback for an unmatched message table.
constexpr AddedTextTable kEnglish = {
    u"Another update of this folder is running. Wait until it has finished.",
    u"The update was interrupted. Run it again to finish it.",
    u"The report could not be written in the current folder; it is in %s.",
    u"The report could not be written: %s",
    u"This patcher file is damaged or incomplete; download it again. (%s)",
    u"This folder does not hold the version this update is for; nothing was changed. Files that differ:",
    u"The update could not be prepared; nothing was changed.",
    u"New\t%1\nRemoved\t%2\nLinks\t%3\n",
    u"The report is in %s.",
    u"%1 files will be updated.",
    u"1 file will be updated.",
    u"File %1 of %2",
    u"The update finished, but %1 files could not be updated.",
    u"The update finished, but 1 file could not be updated.",
    u"Stop the update? The files already updated stay updated. Running the update again finishes it.",
    u"Stop the update? Nothing will have changed. Running the update again finishes it.",
    u"Stop",
    u"Continue",
    u"This folder does not contain %s",
    u"Checking",
    u"Preparing",
    u"Replacing"};

// Adjacent literals without a comma between them join into one entry, so the first two lines here
// are the single TextFolderBusy text. A comma lost between two entries would merge them and shift
// every later text down by one index.
constexpr AddedTextTable kFrench = {
    u"Une autre mise à jour de ce dossier est en cours. Attendez qu'elle soit "
    u"terminée.",
    u"La mise à jour a été interrompue. Relancez-la pour la terminer.",
    u"Le rapport n'a pas pu être écrit dans le dossier courant ; il se trouve "
    u"dans %s.",
    u"Le rapport n'a pas pu être écrit : %s",
    u"Ce fichier de mise à jour est endommagé ou incomplet ; téléchargez-le à "
    u"nouveau. (%s)",
    u"Ce dossier ne contient pas la version à laquelle cette mise à jour s'applique ; rien n'a été modifié. Fichiers différents :",
    u"La mise à jour n'a pas pu être préparée ; rien n'a été modifié.",
    u"Nouveaux\t%1\nSupprimés\t%2\nLiens\t%3\n",
    u"Le rapport se trouve dans %s.",
    u"%1 fichiers seront mis à jour.",
    u"1 fichier sera mis à jour.",
    u"Fichier %1 sur %2",
    u"La mise à jour est terminée, mais %1 fichiers n'ont pas pu être mis à jour.",
    u"La mise à jour est terminée, mais 1 fichier n'a pas pu être mis à jour.",
    u"Arrêter la mise à jour ? Les fichiers déjà mis à jour le restent. Relancer la mise à jour la termine.",
    u"Arrêter la mise à jour ? Rien n'aura été modifié. Relancer la mise à jour la termine.",
    u"Arrêter",
    u"Continuer",
    u"Ce dossier ne contient pas %s",
    u"Vérification",
    u"Préparation",
    u"Remplacement"};

// A placeholder may stand anywhere in a sentence: TextWrongFolder has "nicht" after its "%s". The
// filling code therefore searches for the placeholder instead of appending the detail at the end.
constexpr AddedTextTable kGerman = {
    u"Eine andere Aktualisierung dieses Ordners läuft gerade. Warten Sie, bis "
    u"sie beendet ist.",
    u"Die Aktualisierung wurde unterbrochen. Starten Sie sie erneut, um sie "
    u"abzuschließen.",
    u"Der Bericht konnte nicht im aktuellen Ordner geschrieben werden; er "
    u"liegt in %s.",
    u"Der Bericht konnte nicht geschrieben werden: %s",
    u"Diese Patch-Datei ist beschädigt oder unvollständig; laden Sie sie "
    u"erneut herunter. (%s)",
    u"Dieser Ordner enthält nicht die Version, für die diese Aktualisierung bestimmt ist; nichts wurde geändert. Abweichende Dateien:",
    u"Die Aktualisierung konnte nicht vorbereitet werden; nichts wurde geändert.",
    u"Neu\t%1\nEntfernt\t%2\nVerknüpfungen\t%3\n",
    u"Der Bericht liegt in %s.",
    u"%1 Dateien werden aktualisiert.",
    u"1 Datei wird aktualisiert.",
    u"Datei %1 von %2",
    u"Die Aktualisierung ist beendet, aber %1 Dateien konnten nicht aktualisiert werden.",
    u"Die Aktualisierung ist beendet, aber 1 Datei konnte nicht aktualisiert werden.",
    u"Die Aktualisierung anhalten? Bereits aktualisierte Dateien bleiben aktualisiert. Eine erneute Aktualisierung schließt sie ab.",
    u"Die Aktualisierung anhalten? Es wird nichts geändert sein. Eine erneute Aktualisierung schließt sie ab.",
    u"Anhalten",
    u"Fortsetzen",
    u"Dieser Ordner enthält %s nicht",
    u"Prüfen",
    u"Vorbereiten",
    u"Ersetzen"};

// Texts for one file have their own entries because more than the number changes: "Verranno
// aggiornati %1 file" becomes "Verrà aggiornato 1 file". The singular texts hold the digit 1
// itself and have no placeholder.
constexpr AddedTextTable kItalian = {
    u"È in corso un altro aggiornamento di questa cartella. Attendere che sia "
    u"terminato.",
    u"L'aggiornamento è stato interrotto. Eseguirlo di nuovo per completarlo.",
    u"Non è stato possibile scrivere il rapporto nella cartella corrente; si "
    u"trova in %s.",
    u"Non è stato possibile scrivere il rapporto: %s",
    u"Questo file di aggiornamento è danneggiato o incompleto; scaricarlo di "
    u"nuovo. (%s)",
    u"Questa cartella non contiene la versione a cui è destinato questo aggiornamento; non è stato modificato nulla. File diversi:",
    u"Non è stato possibile preparare l'aggiornamento; non è stato modificato nulla.",
    u"Nuovi\t%1\nRimossi\t%2\nCollegamenti\t%3\n",
    u"Il rapporto si trova in %s.",
    u"Verranno aggiornati %1 file.",
    u"Verrà aggiornato 1 file.",
    u"File %1 di %2",
    u"L'aggiornamento è terminato, ma non è stato possibile aggiornare %1 file.",
    u"L'aggiornamento è terminato, ma non è stato possibile aggiornare 1 file.",
    u"Interrompere l'aggiornamento? I file già aggiornati restano aggiornati. Eseguire di nuovo l'aggiornamento lo completa.",
    u"Interrompere l'aggiornamento? Non sarà cambiato nulla. Eseguire di nuovo l'aggiornamento lo completa.",
    u"Interrompi",
    u"Continua",
    u"Questa cartella non contiene %s",
    u"Verifica",
    u"Preparazione",
    u"Sostituzione"};

// TextEntryCounts keeps the same layout in each language: label, tab, count, line break, three
// times over. Counts of 4, 0 and 1 give the rows Nuevos 4, Eliminados 0 and Enlaces 1.
constexpr AddedTextTable kSpanish = {
    u"Ya hay otra actualización de esta carpeta en curso. Espere a que "
    u"termine.",
    u"La actualización se ha interrumpido. Vuelva a ejecutarla para "
    u"terminarla.",
    u"No se pudo escribir el informe en la carpeta actual; está en %s.",
    u"No se pudo escribir el informe: %s",
    u"Este archivo de actualización está dañado o incompleto; descárguelo de "
    u"nuevo. (%s)",
    u"Esta carpeta no contiene la versión para la que es esta actualización; no se ha cambiado nada. Archivos distintos:",
    u"No se pudo preparar la actualización; no se ha cambiado nada.",
    u"Nuevos\t%1\nEliminados\t%2\nEnlaces\t%3\n",
    u"El informe está en %s.",
    u"Se actualizarán %1 archivos.",
    u"Se actualizará 1 archivo.",
    u"Archivo %1 de %2",
    u"La actualización ha terminado, pero no se pudieron actualizar %1 archivos.",
    u"La actualización ha terminado, pero no se pudo actualizar 1 archivo.",
    u"¿Detener la actualización? Los archivos ya actualizados quedan actualizados. Volver a ejecutar la actualización la termina.",
    u"¿Detener la actualización? No se habrá cambiado nada. Volver a ejecutar la actualización la termina.",
    u"Detener",
    u"Continuar",
    u"Esta carpeta no contiene %s",
    u"Comprobación",
    u"Preparación",
    u"Sustitución"};

// Here the verb follows the placeholder in TextWrongFolder and TextReportAt, so both texts need
// their "%s" in mid-sentence.
constexpr AddedTextTable kJapanese = {
    u"このフォルダーの別の更新が実行中です。終了するまでお待ちください。",
    u"更新が中断されました。もう一度実行すると更新が完了します。",
    u"現在のフォルダーにレポートを書き込めませんでした。レポートは %s "
    u"にあります。",
    u"レポートを書き込めませんでした: %s",
    u"このパッチファイルは破損しているか不完全です。もう一度ダウンロードして"
    u"ください。(%s)",
    u"このフォルダーには、この更新の対象のバージョンがありません。何も変更されていません。異なるファイル:",
    u"更新を準備できませんでした。何も変更されていません。",
    u"新規\t%1\n削除\t%2\nリンク\t%3\n",
    u"レポートは %s にあります。",
    u"%1 個のファイルが更新されます。",
    u"1 個のファイルが更新されます。",
    u"ファイル %1 / %2",
    u"更新は終了しましたが、%1 個のファイルを更新できませんでした。",
    u"更新は終了しましたが、1 個のファイルを更新できませんでした。",
    u"更新を中止しますか? 更新済みのファイルはそのまま残ります。もう一度実行すると更新が完了します。",
    u"更新を中止しますか? 何も変更されません。もう一度実行すると更新が完了します。",
    u"中止",
    u"続行",
    u"このフォルダーには %s がありません",
    u"確認中",
    u"準備中",
    u"置き換え中"};

// In the order of LanguageTable.
constexpr const AddedTextTable* kByLanguage[] = {
    &kEnglish, &kFrench, &kGerman, &kItalian, &kSpanish, &kJapanese};
// Compares the sizes only. A language added to LanguageTable without a table here stops the build,
// but the order of the pointers has to be kept by hand.
static_assert(std::size(kByLanguage) == std::tuple_size<decltype(LanguageTable)>::value,
              "one table of added texts per language");

}  // namespace

// Matches by address, not by content: a copy of a message table would not be recognised and would
// get English. Pass the table that LanguageTable points to. The returned reference stays valid for
// the whole run, since the tables are static constants.
const AddedTextTable& AddedTextsFor(const MessageTable& texts) {
  for (size_t i = 0; i < LanguageTable.size(); ++i) {
    if (LanguageTable[i].table == &texts) return *kByLanguage[i];
  }
  return kEnglish;
}

// A text without "%s" comes back unchanged and detail is ignored.
std::u16string FormatAddedText(const MessageTable& texts, AddedTextIndex index,
                               std::u16string_view detail) {
  std::u16string text(AddedTextsFor(texts)[index]);
  const size_t placeholder = text.find(u"%s");
  // Replaces the first "%s" only and does not search again, so a "%s" inside detail, such as in a
  // path, stays as it is.
  if (placeholder != std::u16string::npos) text.replace(placeholder, 2, detail);
  return text;
}

// The first count goes to "%1", the second to "%2" and so on, wherever they stand: "Fichier %1 sur
// %2" with 3 and 12 becomes "Fichier 3 sur 12". Only the first occurrence of each is filled. The
// number is a single character, so at most nine counts can be given.
std::u16string FillCounts(std::u16string_view text, std::initializer_list<int32_t> counts) {
  std::u16string filled(text);
  char16_t place = u'1';
  for (const int32_t count : counts) {
    const std::string digits = std::to_string(count);
    // place moves on even when the placeholder is absent, so each later count still meets its own
    // number.
    const size_t at = filled.find(std::u16string{u'%', place++});
    if (at != std::u16string::npos) {
      // The 2 covers the percent sign and its one digit. to_string yields only ASCII digits and
      // perhaps a minus sign, so copying char by char into UTF-16 is exact.
      filled.replace(at, 2, std::u16string(digits.begin(), digits.end()));
    }
  }
  return filled;
}

// The argument order is fixed by the text: created fills "%1", removed "%2" and links "%3". Zero
// counts are still shown.
std::u16string FormatEntryCounts(const MessageTable& texts, int32_t created,
                                 int32_t removed, int32_t links) {
  return FillCounts(AddedTextsFor(texts)[TextEntryCounts], {created, removed, links});
}

}  // namespace deltaup
