/*
 * Fetches messages from a gettext catalogue and puts arguments into them. The lookups go through
 * Open, which finds the directory and binds the domain once per process, so they work without
 * UseUsersLocale; the process then stays in the C locale, though, and gettext hands back the
 * English text. Say and SayCount pass the text they get on to Fill.
 */
#include "platform/text/words.h"

#include <libintl.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace words {
namespace {

constexpr const char* kDomain = "rav";

#ifndef RAV_LOCALEDIR
#define RAV_LOCALEDIR "/usr/share/locale"
#endif

// share/locale of the nearest of the program's five parent directories that
// holds one with the catalogue, else the installation's locale directory.
std::string FindCatalogue() {
  namespace fs = std::filesystem;
  // With an error code, a failed lookup does not throw but ends at RAV_LOCALEDIR.
  std::error_code ec;
  const fs::path self = fs::canonical("/proc/self/exe", ec);
  if (!ec) {
    fs::path dir = self.parent_path();
    // Level 0 is the program's own directory: for /p/bin/rav, /p/bin/share/locale is tried before
    // /p/share/locale.
    for (int level = 0; level < 5 && !dir.empty(); ++level) {
      const fs::path locale = dir / "share" / "locale";
      if (fs::is_regular_file(locale / "ja" / "LC_MESSAGES" / "rav.mo", ec)) return locale;
      // The root is its own parent, so the climb stops there.
      if (dir == dir.parent_path()) break;
      dir = dir.parent_path();
    }
  }
  return RAV_LOCALEDIR;
}

// Guards `directory`, which is read only after Open has returned.
std::once_flag opened;
std::string directory;

void Open() {
  std::call_once(opened, [] {
    directory = FindCatalogue();
    // The translations come in the locale's character set, as the
    // terminal shows them.
    ::bindtextdomain(kDomain, directory.c_str());
  });
}

}  // namespace

void UseUsersLocale() {
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  Open();
}

const char* Tr(const char* english) {
  Open();
  return ::dgettext(kDomain, english);
}

std::string Fill(std::string_view text, std::initializer_list<std::string_view> args) {
  const std::vector<std::string_view> list(args);
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    if (text[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (text[i + 1] == 's') {
      if (next < list.size()) out += list[next];
      // Counts on even when the arguments have run out; the surplus "%s" then puts in nothing.
      ++next;
      ++i;
      continue;
    }
    // %N$s
    std::size_t j = i + 1;
    std::size_t number = 0;
    // The bound stops after three digits at most, so the number cannot overflow.
    while (j < text.size() && text[j] >= '0' && text[j] <= '9' && number < 100) {
      number = number * 10 + static_cast<std::size_t>(text[j] - '0');
      ++j;
    }
    if (j + 1 < text.size() && j > i + 1 && text[j] == '$' && text[j + 1] == 's') {
      // "%2$s: %1$s" with a and b gives "b: a"; a number outside the list puts in nothing.
      if (number >= 1 && number <= list.size()) out += list[number - 1];
      i = j + 1;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string Say(const char* english, std::initializer_list<std::string_view> args) {
  return Fill(Tr(english), args);
}

std::string SayCount(const char* one, const char* many, long count,
                     std::initializer_list<std::string_view> args) {
  Open();
  return Fill(::dngettext(kDomain, one, many, static_cast<unsigned long>(count)), args);
}

std::string CatalogueDirectory() {
  Open();
  return directory;
}

}  // namespace words
