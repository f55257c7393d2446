// Words outside the screens (the tools' messages and the programs' host-side
// messages) in the user's language: the message catalogue of the text domain
// "rav" under a Japanese locale, the English text itself under any other.
//
// The catalogue (LOCALEDIR/ja/LC_MESSAGES/rav.mo) is looked for in the
// share/locale of the nearest of the program's parent directories
// (PREFIX/share/locale for PREFIX/bin/rav and PREFIX/libexec/rav/stmtimp
// alike, the build tree's share/locale for its programs and for the demo's
// links to them), else in the installation's locale directory. The
// translations come in the locale's character set.
//
// Messages are marked for xgettext with the keywords Tr, Say and SayCount
// (see po/update). The screens' own texts are not among them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace words {

// Takes the user's locale for this process (LC_ALL from the environment,
// numbers as in the C locale) and opens the catalogue. For a program's main;
// Tr and Say open the catalogue themselves when no main did.
void UseUsersLocale();

// The message in the user's language.
const char* Tr(const char* english);
// The message with its arguments put in: "%s" takes the next argument,
// "%1$s" the first, "%%" is a percent sign (the order of the words may differ
// between the languages).
std::string Say(const char* english, std::initializer_list<std::string_view> args);
// The message for a count: `one` for 1, `many` for other counts in English.
std::string SayCount(const char* one, const char* many, long count,
                     std::initializer_list<std::string_view> args);

// Puts the arguments into a text as Say does; for a text translated already.
std::string Fill(std::string_view text, std::initializer_list<std::string_view> args);

// The directory the catalogue was looked up in (empty when none was found).
std::string CatalogueDirectory();

}  // namespace words
