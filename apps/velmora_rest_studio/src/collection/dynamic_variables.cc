/*
 * Makes random and time-based text for names that start with a dollar sign. A lookup goes through
 * dynamic_value, which scans one table of names and makers and calls the maker that matches;
 * dynamic_names lists the same table. The makers are put together from a few small helpers: a
 * number below a bound, a choice from a word list, a string of random characters and a joined
 * series. The random draws share one engine per thread. No result is remembered, so two lookups of
 * the same name are independent draws.
 */
#include "collection/dynamic_variables.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <random>

namespace velmora::collection {

namespace {

using Words = std::initializer_list<std::string_view>;

// Each thread gets its own engine, seeded from random_device on first use, so no lock is needed.
// It is returned by reference because a copy would repeat the same numbers. There is no fixed
// seed: a test can check the shape of a value, not the value itself.
std::mt19937_64& generator() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return engine;
}

// Uniform over 0 to bound - 1, so below(3) gives 0, 1 or 2. The distribution includes its upper
// end, hence the - 1. The bound must be at least 1, because 0 - 1 wraps round to the largest
// 64-bit number.
std::uint64_t below(std::uint64_t bound) {
  return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(generator());
}

// Needs a list with at least one word, as below() does not accept 0. Each entry is equally likely,
// so listing a word twice would double its chance. The chosen word is copied into a string, so the
// result does not depend on the list, which lasts only for the call.
std::string pick(Words words) {
  return std::string(*(words.begin() + static_cast<std::ptrdiff_t>(below(words.size()))));
}

// Draws with repetition, and a count of 0 gives an empty string. It picks single bytes, so an
// alphabet may hold only one-byte characters; a longer UTF-8 character would be torn apart.
std::string from(std::string_view alphabet, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += alphabet[below(alphabet.size())];
  return out;
}

constexpr std::string_view digit_chars = "0123456789";
constexpr std::string_view hex_chars = "0123456789abcdef";
// Lower case and digits only, 36 characters, so $randomAlphaNumeric does not give a capital.
// mixed_chars adds the capitals for 62.
constexpr std::string_view alnum_chars = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view mixed_chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view upper_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Fills 128 bits from two draws and then overwrites the six bits that the UUID format fixes, which
// leaves 122 random ones.
std::string uuid() {
  std::uniform_int_distribution<std::uint64_t> bits;
  std::uint64_t high = bits(generator()), low = bits(generator());
  // Version 4, variant 1.
  high = (high & ~0xF000ULL) | 0x4000ULL;
  // Clears the top two bits and sets them to 10, so the fourth group starts with 8, 9, a or b. A
  // group of ffff becomes 3fff and then bfff; in the same way the version step turns a third group
  // of abcd into 4bcd.
  low = (low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
  // The groups take 32, 16 and 16 bits of high, then 16 and 48 bits of low. The zero padding keeps
  // the length at 36 characters when a group starts with zeros.
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", high >> 32, (high >> 16) & 0xFFFF, high & 0xFFFF,
                     low >> 48, low & 0xFFFFFFFFFFFFULL);
}

// Changes only an ASCII letter from a to z in first place. An empty word, a digit or a capital
// comes back as it was.
std::string capitalized(std::string word) {
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return word;
}

std::string first_name() {
  return pick({"Ada", "Ben", "Chloe", "Dario", "Elena", "Farid", "Grace", "Hugo", "Ines", "Jonas", "Kira",
               "Liam", "Maya", "Noah", "Olga", "Pedro"});
}
std::string last_name() {
  return pick({"Adams", "Baker", "Costa", "Dietrich", "Evans", "Fischer", "Garcia", "Hansen", "Ito", "Jensen",
               "Kowalski", "Lopez", "Moreau", "Nakamura", "Okafor", "Petrov"});
}
std::string noun() {
  return pick({"system", "bandwidth", "matrix", "protocol", "driver", "alarm", "capacitor", "interface",
               "pixel", "sensor", "circuit", "feed", "array", "panel"});
}
std::string verb() {
  return pick({"parse", "index", "connect", "compress", "bypass", "generate", "navigate", "override",
               "program", "quantify", "synthesize", "transmit"});
}
std::string ing_verb() {
  return pick({"parsing", "indexing", "connecting", "compressing", "bypassing", "generating", "navigating",
               "overriding", "programming", "quantifying"});
}
std::string adjective() {
  return pick({"auxiliary", "primary", "back-end", "digital", "open-source", "virtual", "cross-platform",
               "redundant", "online", "haptic", "multi-byte", "bluetooth", "wireless", "neural"});
}
std::string lorem_word() {
  return pick({"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed", "do",
               "eiusmod", "tempor", "incididunt", "labore", "magna", "aliqua", "veniam", "nostrud"});
}
// Calls word once for each item, so the items are separate draws and may repeat. The separator
// goes before every item but the first, so there is none at either end; a count of 0 gives an
// empty string.
std::string words(const std::function<std::string()>& word, int count, std::string_view separator = " ") {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i == 0 ? "" : std::string(separator)) + word();
  return out;
}
// below(6) adds 0 to 5, so a sentence has 4 to 9 words. Only the first letter of the joined text
// is raised, and the full stop comes last.
std::string lorem_sentence() {
  return capitalized(words(lorem_word, 4 + static_cast<int>(below(6)))) + ".";
}
// Three sentences joined by spaces, so 12 to 27 words.
std::string lorem_paragraph() {
  return words(lorem_sentence, 3);
}
std::string domain_word() {
  return pick({"acme", "globex", "initech", "umbrella", "hooli", "stark", "wayne", "cyberdyne", "vandelay",
               "soylent"});
}
std::string domain_suffix() {
  return pick({"com", "net", "org", "info", "biz", "io", "name"});
}
// The separator may be empty and below(3) asks for 0 to 2 digits, so both "Ada_Costa7" and
// "AdaCosta" can come out.
std::string user_name() {
  return first_name() + pick({".", "_", ""}) + last_name() + from(digit_chars, static_cast<int>(below(3)));
}
std::string email(std::string_view provider) {
  return first_name() + "." + last_name() + from(digit_chars, 2) + "@" + std::string(provider);
}
// Each part is drawn from 0 to 255 on its own and no range is left out, so private, loopback and
// broadcast addresses can appear.
std::string ipv4() {
  return fmt::format("{}.{}.{}.{}", below(256), below(256), below(256), below(256));
}
// The topic goes into the path as it is, without escaping. The callers pass plain lower-case
// words.
std::string image_url(std::string_view topic) {
  return fmt::format("http://placeimg.com/640/480/{}", topic);
}
std::string file_ext() {
  return pick({"pdf", "txt", "png", "jpg", "json", "csv", "mp3", "mp4", "zip", "html"});
}
// The two nouns are separate draws, so a name such as "matrix_matrix.pdf" is possible.
std::string file_name() {
  return words(noun, 2, "_") + "." + file_ext();
}
// Has no slash at the end, because $randomFilePath adds its own before the file name.
std::string directory_path() {
  return "/" + pick({"usr", "var", "opt", "home", "etc"}) + "/" +
         pick({"lib", "local", "share", "log", "tmp"});
}
// Gives up to whole_digits digits before the point and exactly fraction_digits after it.
std::string decimal(int whole_digits, int fraction_digits) {
  // Leading zeros are dropped, but one digit is always kept: "007" becomes "7" and "000" becomes
  // "0". With 3 and 2 digits the result runs from 0.00 to 999.99.
  std::string whole = from(digit_chars, whole_digits);
  while (whole.size() > 1 && whole[0] == '0') whole.erase(0, 1);
  // The fraction keeps its zeros, so a price always shows two decimals, as in "7.40".
  return whole + "." + from(digit_chars, fraction_digits);
}
// Uniform between -limit and limit in degrees, printed with four decimals. The same code serves
// latitude with 90 and longitude with 180.
std::string coordinate(int limit) {
  std::uniform_real_distribution<double> degrees(-limit, limit);
  return fmt::format("{:.4f}", degrees(generator()));
}

// A JavaScript Date's text, as the desktop app prints a random date.
std::string date_text(std::chrono::system_clock::time_point at) {
  // The time is cut to whole seconds first, because %S would otherwise print the clock's fraction
  // too. The zone is fixed text, which fits because a system_clock time is formatted as UTC.
  return fmt::format("{:%a %b %d %Y %H:%M:%S} GMT+0000 (Coordinated Universal Time)",
                     std::chrono::floor<std::chrono::seconds>(at));
}
// A random moment between now - before and now + after, to the second. Past dates pass 0 hours for
// after and future dates 0 for before.
std::string date_within(std::chrono::hours before, std::chrono::hours after) {
  auto now = std::chrono::system_clock::now();
  auto span = std::chrono::duration_cast<std::chrono::seconds>(before + after).count();
  // Starts at the earliest moment and adds 0 to span seconds; the + 1 lets the latest moment be
  // drawn as well. For 24 hours and 0 the span is 86400, so the offset is 0 to 86400. It also
  // keeps the bound above zero when both arguments are 0.
  return date_text(now - before + std::chrono::seconds(below(static_cast<std::uint64_t>(span) + 1)));
}

// The clock is read once and both parts come from that reading. Two readings could fall on either
// side of a second and put the wrong milliseconds beside it.
std::string iso_timestamp() {
  auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  auto seconds = std::chrono::floor<std::chrono::seconds>(now);
  // What remains after the whole seconds is the milliseconds, padded to three digits: 5.042 s
  // prints as "05.042Z". Without the padding 42 ms would read as 420.
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03d}Z", seconds, (now - seconds).count());
}

using std::chrono::hours;
// 8760 hours, with leap days ignored. It is the span for $randomDateFuture and $randomDatePast.
constexpr hours year{24 * 365};

// The name includes its dollar sign and is a view of a string literal, so it stays valid for the
// whole program. make takes no arguments and builds a new value on each call.
struct Dynamic {
  std::string_view name;
  std::function<std::string()> make;
};

// Built once, on first use, and constant from then on. The lambdas capture nothing, so calls from
// several threads share no changing state here. Lookup stops at the first match, so a second entry
// under the same name would never be reached.
const std::vector<Dynamic>& table() {
  static const std::vector<Dynamic> dynamics{
      // Common.
      {"$guid", uuid},
      {"$timestamp",
       [] {
         // Whole seconds since the Unix epoch with the fraction dropped, as text: 1700000000.9
         // gives "1700000000".
         return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
       }},
      {"$isoTimestamp", iso_timestamp},
      {"$randomUUID", uuid},
      // Text, numbers and colors.
      {"$randomAlphaNumeric", [] { return from(alnum_chars, 1); }},
      {"$randomBoolean", [] { return std::string(below(2) == 0 ? "true" : "false"); }},
      {"$randomInt", [] { return std::to_string(below(1001)); }},
      {"$randomColor",
       [] {
         return pick({"red", "green", "blue", "fuchsia", "grey", "olive", "teal", "violet", "orange"});
       }},
      {"$randomHexColor", [] { return "#" + from(hex_chars, 6); }},
      {"$randomAbbreviation",
       [] {
         return pick({"SQL", "PCI", "JSON", "HTTP", "TCP", "XML", "RAM", "SMTP", "SSL", "AGP", "CSS"});
       }},
      // Internet and IP addresses.
      {"$randomIP", ipv4},
      {"$randomIPV6", [] { return words([] { return from(hex_chars, 4); }, 8, ":"); }},
      {"$randomMACAddress", [] { return words([] { return from(hex_chars, 2); }, 6, ":"); }},
      {"$randomPassword", [] { return from(mixed_chars, 15); }},
      {"$randomLocale",
       [] {
         return pick({"en", "de", "fr", "es", "it", "nl", "pt", "sv", "ny", "sr", "si"});
       }},
      {"$randomUserAgent",
       [] {
         // Neighbouring literals without a comma join into one, so these five literals make three
         // entries. A comma added inside a pair would yield half a user agent.
         return pick(
             {"Mozilla/5.0 (X11; Linux x86_64; rv:109.0) Gecko/20100101 Firefox/115.0",
              "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
              "Version/16.5 Safari/605.1.15",
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/115.0 Safari/537.36"});
       }},
      {"$randomProtocol",
       [] {
         return pick({"http", "https"});
       }},
      {"$randomSemver", [] { return fmt::format("{}.{}.{}", below(10), below(10), below(10)); }},
      // Names.
      {"$randomFirstName", first_name},
      {"$randomLastName", last_name},
      {"$randomFullName", [] { return first_name() + " " + last_name(); }},
      {"$randomNamePrefix",
       [] {
         return pick({"Mr.", "Mrs.", "Ms.", "Miss", "Dr."});
       }},
      {"$randomNameSuffix",
       [] {
         return pick({"Jr.", "Sr.", "I", "II", "III", "IV", "V", "MD", "DDS", "PhD"});
       }},
      // Professions.
      {"$randomJobArea",
       [] {
         return pick({"Mobility", "Intranet", "Configuration", "Data", "Security"});
       }},
      {"$randomJobDescriptor",
       [] {
         return pick({"Forward", "Corporate", "Senior", "Lead", "Principal"});
       }},
      {"$randomJobTitle",
       [] {
         // Each part is its own draw, giving 3 * 3 * 4 = 36 titles. The lists are shorter than
         // those of the single-word entries and are kept apart from them, so a word added there
         // does not show up here.
         return pick({"Forward", "Senior", "Lead"}) + " " + pick({"Mobility", "Data", "Security"}) + " " +
                pick({"Engineer", "Analyst", "Architect", "Manager"});
       }},
      {"$randomJobType",
       [] {
         return pick({"Engineer", "Analyst", "Architect", "Manager", "Planner"});
       }},
      // Phone, address and location.
      {"$randomPhoneNumber",
       [] { return from(digit_chars, 3) + "-" + from(digit_chars, 3) + "-" + from(digit_chars, 4); }},
      {"$randomPhoneNumberExt",
       [] {
         // Two extra digits go in front of the 3-3-4 pattern of $randomPhoneNumber, as in
         // "12-345-678-9012".
         return from(digit_chars, 2) + "-" + from(digit_chars, 3) + "-" + from(digit_chars, 3) + "-" +
                from(digit_chars, 4);
       }},
      {"$randomCity",
       [] {
         return pick({"Springfield", "Riverside", "Fairview", "Greenville", "Madison"});
       }},
      {"$randomStreetName",
       [] {
         return last_name() + " " + pick({"Street", "Avenue", "Road", "Lane"});
       }},
      {"$randomStreetAddress",
       [] {
         // below(9999) gives 0 to 9998, so the added 1 makes house numbers from 1 to 9999.
         return std::to_string(1 + below(9999)) + " " + last_name() + " " + pick({"Street", "Avenue"});
       }},
      {"$randomCountry",
       [] {
         return pick({"Portugal", "Japan", "Kenya", "Canada", "Norway", "Chile"});
       }},
      {"$randomCountryCode",
       [] {
         // Drawn apart from $randomCountry, so the two used in one request need not name the same
         // country.
         return pick({"PT", "JP", "KE", "CA", "NO", "CL", "DE", "GF"});
       }},
      {"$randomLatitude", [] { return coordinate(90); }},
      {"$randomLongitude", [] { return coordinate(180); }},
      // Images.
      {"$randomAvatarImage",
       [] { return "https://avatars.example.com/" + from(alnum_chars, 8) + "/128.jpg"; }},
      {"$randomImageUrl", [] { return std::string("http://placeimg.com/640/480"); }},
      {"$randomAbstractImage", [] { return image_url("abstract"); }},
      {"$randomAnimalsImage", [] { return image_url("animals"); }},
      {"$randomBusinessImage", [] { return image_url("business"); }},
      {"$randomCatsImage", [] { return image_url("cats"); }},
      {"$randomCityImage", [] { return image_url("city"); }},
      {"$randomFoodImage", [] { return image_url("food"); }},
      {"$randomNightlifeImage", [] { return image_url("nightlife"); }},
      {"$randomFashionImage", [] { return image_url("fashion"); }},
      {"$randomPeopleImage", [] { return image_url("people"); }},
      {"$randomNatureImage", [] { return image_url("nature"); }},
      {"$randomSportsImage", [] { return image_url("sports"); }},
      {"$randomTransportImage", [] { return image_url("transport"); }},
      {"$randomImageDataUri",
       [] {
         // Nothing random here: each call returns the same percent-encoded SVG, 640 by 480 with no
         // content.
         return std::string(
             "data:image/svg+xml;charset=UTF-8,%3Csvg%20xmlns%3D%22http%3A%2F%2Fwww.w3.org%2F2000%2Fsvg%22"
             "%20width%3D%22640%22%20height%3D%22480%22%3E%3C%2Fsvg%3E");
       }},
      // Finance.
      {"$randomBankAccount", [] { return from(digit_chars, 8); }},
      {"$randomBankAccountName",
       [] {
         return pick({"Home Loan Account", "Checking Account", "Savings Account", "Money Market Account"});
       }},
      {"$randomCreditCardMask", [] { return from(digit_chars, 4); }},
      {"$randomBankAccountBic", [] { return from(upper_chars, 6) + from(upper_chars, 2); }},
      {"$randomBankAccountIban", [] { return "DE" + from(digit_chars, 20); }},
      {"$randomTransactionType",
       [] {
         return pick({"invoice", "payment", "deposit", "withdrawal"});
       }},
      {"$randomCurrencyCode",
       [] {
         return pick({"EUR", "USD", "JPY", "GBP", "CHF", "CAD"});
       }},
      {"$randomCurrencyName",
       [] {
         return pick({"Euro", "US Dollar", "Yen", "Pound Sterling", "Swiss Franc"});
       }},
      {"$randomCurrencySymbol",
       [] {
         // Some of these symbols take more than one byte in UTF-8. That is why they are list
         // entries for pick and not an alphabet for from.
         return pick({"€", "$", "¥", "£"});
       }},
      {"$randomBitcoin", [] { return "1" + from(mixed_chars, 33); }},
      // Business.
      {"$randomCompanyName",
       [] {
         return last_name() + " " + pick({"Inc", "LLC", "Group", "and Sons"});
       }},
      {"$randomCompanySuffix",
       [] {
         return pick({"Inc", "LLC", "Group", "and Sons"});
       }},
      {"$randomBs",
       [] {
         return pick({"implement", "leverage", "synergize"}) + " " + pick({"viral", "B2B", "holistic"}) +
                " " + pick({"synergies", "paradigms", "markets"});
       }},
      {"$randomBsAdjective",
       [] {
         return pick({"viral", "B2B", "holistic", "dynamic", "scalable"});
       }},
      {"$randomBsBuzz",
       [] {
         return pick({"implement", "leverage", "synergize", "streamline", "empower"});
       }},
      {"$randomBsNoun",
       [] {
         return pick({"synergies", "paradigms", "markets", "channels", "mindshare"});
       }},
      // Catchphrases.
      {"$randomCatchPhrase",
       [] {
         // Three independent draws, so 27 phrases. "Seamless", "24 hour" and "toolset" appear only
         // in the single-word entries below.
         return pick({"Centralized", "Balanced", "Robust"}) + " " +
                pick({"asynchronous", "modular", "global"}) + " " +
                pick({"architecture", "framework", "solution"});
       }},
      {"$randomCatchPhraseAdjective",
       [] {
         return pick({"Centralized", "Balanced", "Robust", "Seamless"});
       }},
      {"$randomCatchPhraseDescriptor",
       [] {
         return pick({"asynchronous", "modular", "global", "24 hour"});
       }},
      {"$randomCatchPhraseNoun",
       [] {
         return pick({"architecture", "framework", "solution", "toolset"});
       }},
      // Databases.
      {"$randomDatabaseColumn",
       [] {
         return pick({"id", "title", "name", "email", "createdAt", "updatedAt"});
       }},
      {"$randomDatabaseType",
       [] {
         return pick({"int", "varchar", "text", "boolean", "timestamp", "double"});
       }},
      {"$randomDatabaseCollation",
       [] {
         return pick({"utf8_unicode_ci", "utf8_general_ci", "utf8_bin", "ascii_bin", "cp1250_bin"});
       }},
      {"$randomDatabaseEngine",
       [] {
         return pick({"InnoDB", "MyISAM", "MEMORY", "ARCHIVE", "CSV"});
       }},
      // Dates.
      {"$randomDateFuture", [] { return date_within(hours(0), year); }},
      {"$randomDatePast", [] { return date_within(year, hours(0)); }},
      {"$randomDateRecent", [] { return date_within(hours(24), hours(0)); }},
      {"$randomWeekday",
       [] {
         return pick({"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"});
       }},
      {"$randomMonth",
       [] {
         return pick({"January", "February", "March", "April", "May", "June", "July", "August", "September",
                      "October", "November", "December"});
       }},
      // Domains, emails and user names.
      {"$randomDomainName", [] { return domain_word() + "." + domain_suffix(); }},
      {"$randomDomainSuffix", domain_suffix},
      {"$randomDomainWord", domain_word},
      {"$randomEmail",
       [] {
         // The string from pick lives until the whole expression ends, so the view that email
         // takes of it stays valid during the call.
         return email(pick({"gmail.com", "yahoo.com", "hotmail.com"}));
       }},
      {"$randomExampleEmail",
       [] {
         return email(pick({"example.com", "example.net", "example.org"}));
       }},
      {"$randomUserName", user_name},
      {"$randomUrl", [] { return "https://" + domain_word() + "." + domain_suffix(); }},
      // Files and directories.
      {"$randomFileName", file_name},
      {"$randomFileType",
       [] {
         return pick({"application", "audio", "image", "text", "video"});
       }},
      {"$randomFileExt", file_ext},
      {"$randomCommonFileName", file_name},
      {"$randomCommonFileType",
       [] {
         // A second copy of the list under $randomFileType; a type added to one has to be added to
         // the other to keep them alike.
         return pick({"application", "audio", "image", "text", "video"});
       }},
      {"$randomCommonFileExt", file_ext},
      {"$randomFilePath", [] { return directory_path() + "/" + file_name(); }},
      {"$randomDirectoryPath", directory_path},
      {"$randomMimeType",
       [] {
         return pick({"application/json", "text/plain", "image/png", "audio/mpeg", "video/mp4"});
       }},
      // Stores.
      {"$randomPrice", [] { return decimal(3, 2); }},
      {"$randomProduct",
       [] {
         return pick({"Chair", "Car", "Computer", "Gloves", "Pants", "Shirt", "Table"});
       }},
      {"$randomProductAdjective",
       [] {
         return pick({"Small", "Ergonomic", "Rustic", "Intelligent", "Sleek"});
       }},
      {"$randomProductMaterial",
       [] {
         return pick({"Steel", "Wooden", "Concrete", "Plastic", "Cotton"});
       }},
      {"$randomProductName",
       [] {
         // Like the job title, this uses its own short lists: 3 * 3 * 3 = 27 names, such as
         // "Rustic Wooden Table".
         return pick({"Small", "Ergonomic", "Rustic"}) + " " + pick({"Steel", "Wooden", "Cotton"}) + " " +
                pick({"Chair", "Table", "Shirt"});
       }},
      {"$randomDepartment",
       [] {
         return pick({"Books", "Movies", "Music", "Games", "Electronics", "Garden"});
       }},
      // Grammar.
      {"$randomNoun", noun},
      {"$randomVerb", verb},
      {"$randomIngverb", ing_verb},
      {"$randomAdjective", adjective},
      {"$randomWord",
       [] {
         return pick({"system", "parse", "digital", "bandwidth", "index", "virtual"});
       }},
      {"$randomWords", [] { return words(noun, 3); }},
      {"$randomPhrase",
       [] {
         // noun() is called twice and the draws are independent, so the same noun can stand in
         // both places.
         return "If we " + verb() + " the " + noun() + ", we can get to the " + adjective() + " " + noun() +
                "!";
       }},
      // Lorem ipsum.
      {"$randomLoremWord", lorem_word},
      {"$randomLoremWords", [] { return words(lorem_word, 3); }},
      {"$randomLoremSentence", lorem_sentence},
      {"$randomLoremSentences", [] { return words(lorem_sentence, 3); }},
      {"$randomLoremParagraph", lorem_paragraph},
      {"$randomLoremParagraphs", [] { return words(lorem_paragraph, 3, "\n \r"); }},
      {"$randomLoremText", lorem_sentence},
      {"$randomLoremSlug", [] { return words(lorem_word, 3, "-"); }},
      {"$randomLoremLines", [] { return words(lorem_sentence, 3, "\n"); }},
  };
  return dynamics;
}

}  // namespace

// The name must match a table entry exactly, dollar sign and letter case included. Each call makes
// a new value, so a caller that needs the same one twice has to keep it. An unknown name gives
// nullopt and not an empty string.
std::optional<std::string> dynamic_value(std::string_view name) {
  // Ordinary names, and the empty one, leave here without a scan or the table being built. Every
  // entry in the table starts with '$', so no match is lost.
  if (!name.starts_with('$')) return std::nullopt;
  for (const Dynamic& dynamic : table())
    if (dynamic.name == name) return dynamic.make();
  return std::nullopt;
}

// Names come in table order, which is grouped by subject and not sorted. The views point at string
// literals, so they stay valid after the vector is gone.
std::vector<std::string_view> dynamic_names() {
  std::vector<std::string_view> names;
  for (const Dynamic& dynamic : table()) names.push_back(dynamic.name);
  return names;
}

}  // namespace velmora::collection
