/*
 * Holds the command line texts as six constant records, one for each language, and hands one out
 * by locale name. The language rule is SelectLanguageEntry's. The position of its answer in
 * LanguageTable then indexes kByLanguage, so both arrays must keep the same order and length. The
 * records are constant and live as long as the program, so callers may keep the returned reference
 * and read it from several threads without a lock.
 */
#include "shell/command_line_texts.h"

#include <array>

#include "shell/message_tables.h"

namespace deltaup {

namespace {

// The strings fill the fields of CommandLineTexts by position. All of them are const char*, so two
// swapped texts still compile, and a field added at the end of the struct would be null in each
// record that has no text for it. The help is one field made of adjacent literals: a comma between
// its lines would push every later text into the wrong field.
constexpr CommandLineTexts kEnglish = {
    "usage: %1 [--console] [--folder DIR]",
    "Updates the installed product from the patch records this program carries.\n"
    "\n"
    "  --console       run in the terminal, without a window\n"
    "  --folder DIR    update the install folder DIR (implies --console)\n"
    "  -h, --help      show this help\n"
    "  --version       show the version and the delta backend\n"
    "\n"
    "Exit status: 0 every file updated or skipped, 1 a file failed, 2 no folder\n"
    "chosen or a wrong command line, 255 the patcher is incomplete.\n",
    "%1: unknown option %2",
    "%1: --folder needs a folder",
    "%1: no window (%2); using the console",
    "delta backend",
    "%1 does not hold %2; nothing was changed.",
    "%1 does not hold %2.",
    "No folder was given; nothing was changed.",
};

// The places %1 and %2 must be the ones the English text uses, since the test compares them field
// by field. The option names stay untranslated, while the word for the folder may change, here to
// DOSSIER.
constexpr CommandLineTexts kFrench = {
    "utilisation : %1 [--console] [--folder DOSSIER]",
    "Met à jour le produit installé avec les correctifs que contient ce programme.\n"
    "\n"
    "  --console         s'exécute dans le terminal, sans fenêtre\n"
    "  --folder DOSSIER  met à jour le dossier d'installation DOSSIER (implique --console)\n"
    "  -h, --help        affiche cette aide\n"
    "  --version         affiche la version et le moteur de delta\n"
    "\n"
    "Code de sortie : 0 chaque fichier mis à jour ou passé, 1 un fichier a échoué,\n"
    "2 aucun dossier choisi ou ligne de commande erronée, 255 le correctif est incomplet.\n",
    "%1 : option inconnue %2",
    "%1 : --folder demande un dossier",
    "%1 : pas de fenêtre (%2) ; utilisation de la console",
    "moteur de delta",
    "%1 ne contient pas %2 ; rien n'a été modifié.",
    "%1 ne contient pas %2.",
    "Aucun dossier n'a été indiqué ; rien n'a été modifié.",
};

// The test wants each text to differ from the English one. "Delta-Backend" passes against "delta
// backend" only by its capitals and hyphen.
constexpr CommandLineTexts kGerman = {
    "Aufruf: %1 [--console] [--folder ORDNER]",
    "Aktualisiert das installierte Produkt mit den Patch-Daten dieses Programms.\n"
    "\n"
    "  --console        im Terminal ausführen, ohne Fenster\n"
    "  --folder ORDNER  den Installationsordner ORDNER aktualisieren (schließt --console ein)\n"
    "  -h, --help       diese Hilfe anzeigen\n"
    "  --version        Version und Delta-Backend anzeigen\n"
    "\n"
    "Exit-Status: 0 jede Datei aktualisiert oder übersprungen, 1 eine Datei gescheitert,\n"
    "2 kein Ordner gewählt oder falsche Befehlszeile, 255 das Patch-Programm ist unvollständig.\n",
    "%1: unbekannte Option %2",
    "%1: --folder braucht einen Ordner",
    "%1: kein Fenster (%2); die Konsole wird verwendet",
    "Delta-Backend",
    "%1 enthält %2 nicht; es wurde nichts geändert.",
    "%1 enthält %2 nicht.",
    "Es wurde kein Ordner angegeben; es wurde nichts geändert.",
};

// The descriptions in the help start two spaces after the longest option. "--folder CARTELLA" has
// 17 characters, so they start after 19 and the shorter options are padded to match.
constexpr CommandLineTexts kItalian = {
    "uso: %1 [--console] [--folder CARTELLA]",
    "Aggiorna il prodotto installato con le patch contenute in questo programma.\n"
    "\n"
    "  --console          esegue nel terminale, senza finestra\n"
    "  --folder CARTELLA  aggiorna la cartella di installazione CARTELLA (implica --console)\n"
    "  -h, --help         mostra questo aiuto\n"
    "  --version          mostra la versione e il motore delta\n"
    "\n"
    "Codice di uscita: 0 ogni file aggiornato o saltato, 1 un file non riuscito,\n"
    "2 nessuna cartella scelta o riga di comando errata, 255 la patch è incompleta.\n",
    "%1: opzione sconosciuta %2",
    "%1: --folder richiede una cartella",
    "%1: nessuna finestra (%2); si usa la console",
    "motore delta",
    "%1 non contiene %2; non è stato modificato nulla.",
    "%1 non contiene %2.",
    "Non è stata indicata alcuna cartella; non è stato modificato nulla.",
};

// The exit codes 0, 1, 2 and 255 are spelled out in the help of each language, so a change to one
// of them has to be made in all six records.
constexpr CommandLineTexts kSpanish = {
    "uso: %1 [--console] [--folder CARPETA]",
    "Actualiza el producto instalado con los parches que lleva este programa.\n"
    "\n"
    "  --console         se ejecuta en la terminal, sin ventana\n"
    "  --folder CARPETA  actualiza la carpeta de instalación CARPETA (implica --console)\n"
    "  -h, --help        muestra esta ayuda\n"
    "  --version         muestra la versión y el motor delta\n"
    "\n"
    "Estado de salida: 0 cada archivo actualizado u omitido, 1 falló un archivo,\n"
    "2 no se eligió carpeta o la línea de órdenes es incorrecta, 255 el parche está incompleto.\n",
    "%1: opción desconocida %2",
    "%1: --folder necesita una carpeta",
    "%1: sin ventana (%2); se usa la consola",
    "motor delta",
    "%1 no contiene %2; no se ha cambiado nada.",
    "%1 no contiene %2.",
    "No se indicó ninguna carpeta; no se ha cambiado nada.",
};

// Full-width characters are counted as two terminal columns in the padding: "--folder" with its
// five-character folder word takes 19 columns, and two spaces bring it to the 21 that "--console"
// reaches with twelve spaces.
constexpr CommandLineTexts kJapanese = {
    "使い方: %1 [--console] [--folder フォルダー]",
    "このプログラムに含まれるパッチで、インストール済みの製品を更新します。\n"
    "\n"
    "  --console            ウィンドウを使わず端末で実行します\n"
    "  --folder フォルダー  インストール先のフォルダーを更新します (--console を含みます)\n"
    "  -h, --help           このヘルプを表示します\n"
    "  --version            バージョンと差分エンジンを表示します\n"
    "\n"
    "終了コード: 0 すべてのファイルを更新またはスキップ、1 失敗したファイルあり、\n"
    "2 フォルダーが選ばれなかったかコマンドラインの誤り、255 パッチャーが不完全です。\n",
    "%1: 不明なオプション %2",
    "%1: --folder にはフォルダーが必要です",
    "%1: ウィンドウを開けません (%2)。コンソールを使います",
    "差分エンジン",
    "%1 に %2 がありません。何も変更していません。",
    "%1 に %2 がありません。",
    "フォルダーが指定されませんでした。何も変更していません。",
};

// In the order of LanguageTable.
constexpr std::array<const CommandLineTexts*, 6> kByLanguage = {
    &kEnglish, &kFrench, &kGerman, &kItalian, &kSpanish, &kJapanese};

}  // namespace

const CommandLineTexts& SelectCommandLineTexts(std::string_view locale_name) {
  // Kept as a reference on purpose: the next line needs the address of the entry inside
  // LanguageTable, which a copy would not have.
  const LanguageEntry& chosen = SelectLanguageEntry(locale_name);
  // The distance from the start of the table is the index, so the third entry gives 2 and with it
  // &kGerman. The index is not checked, so a language added to LanguageTable needs its record in
  // kByLanguage too.
  return *kByLanguage[&chosen - LanguageTable.data()];
}

}  // namespace deltaup
