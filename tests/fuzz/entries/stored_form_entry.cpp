// Arbitrary bytes as a file: its stored form, if it has one, must rebuild
// it exactly. Then the same bytes as a stored form of a file of each of a
// few sizes: refused or rebuilt, never more bytes than the size said.
#include <cstdio>
#include <memory>
#include <vector>

#include "archive/content/stored_form.h"
#include "fuzz/entries/fuzz_entries.h"

namespace tolvu::fuzz {

namespace {

std::string restores_within(Input form, uint64_t size) {
  size_t at = 0;
  uint64_t emitted = 0;
  const int64_t rebuilt = restore_stored_form([&] { return at < form.size() ? form[at++] : -1; },
                                              [&](const uint8_t*, size_t n) { emitted += n; }, size);
  if (emitted > size) return "a stored form gave more bytes than its file has\n";
  if (rebuilt >= 0 && static_cast<uint64_t>(rebuilt) != size) return "a stored form said it rebuilt a wrong size\n";
  return "";
}

}  // namespace

std::string stored_form_entry(Input data) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
  if (!out) return "";
  bool written = false;
  const std::optional<FormBuilt> form = build_stored_form(data, out.get(), written);
  if (form && written) {
    std::vector<uint8_t> bytes(static_cast<size_t>(form->total_bytes));
    std::rewind(out.get());
    if (std::fread(bytes.data(), 1, bytes.size(), out.get()) != bytes.size()) return "";
    size_t at = 0;
    std::vector<uint8_t> back;
    const int64_t rebuilt = restore_stored_form([&] { return at < bytes.size() ? bytes[at++] : -1; },
                                                [&](const uint8_t* p, size_t n) { back.insert(back.end(), p, p + n); },
                                                data.size());
    if (rebuilt < 0 || back.size() != data.size() || !std::equal(back.begin(), back.end(), data.begin())) {
      return "a stored form did not rebuild its file\n";
    }
  }
  for (const uint64_t size : {uint64_t{0}, uint64_t{data.size()}, uint64_t{1} << 20}) {
    const std::string finding = restores_within(data, size);
    if (!finding.empty()) return finding;
  }
  return "";
}

}  // namespace tolvu::fuzz
