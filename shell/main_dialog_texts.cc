/*
 * Builds the dialog's counted sentences from the added texts of the language in force, with a
 * separate text for exactly one file.
 */
#include "shell/main_dialog_texts.h"

#include "shell/added_texts.h"

namespace deltaup {

std::u16string FormatIntroLine(const MessageTable& texts, std::u16string_view title,
                               int32_t files) {
  const AddedTextTable& added = AddedTextsFor(texts);
  std::u16string line(title);
  line += u": ";
  // Only 1 takes the singular; 0 goes through the plural text like 2 does.
  line += files == 1 ? std::u16string(added[TextOneFileToUpdate])
                     : FillCounts(added[TextFilesToUpdate], {files});
  return line;
}

std::u16string FormatFileOfTotal(const MessageTable& texts, int32_t file, int32_t total) {
  // The order of the counts matters: the file first, then the total.
  return FillCounts(AddedTextsFor(texts)[TextFileOfTotal], {file, total});
}

std::u16string FormatFailedSentence(const MessageTable& texts, int32_t failed) {
  const AddedTextTable& added = AddedTextsFor(texts);
  return failed == 1 ? std::u16string(added[TextOneFileFailed])
                     : FillCounts(added[TextFilesFailed], {failed});
}

}  // namespace deltaup
