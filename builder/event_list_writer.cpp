/*
 * Appends dialog event-list entries to `bytes`. Each entry is a type byte followed by its fields,
 * and every string is zero-terminated. Fields that vary by language are written once per language,
 * with missing languages taking the first value. Each entry begins through Begin, which records
 * whether it is a set-variable entry, so that Refill can extend only such an entry when it is the
 * last one written. Finished returns a copy with the end-of-list entry added.
 */
#include "builder/event_list_writer.h"

#include "engine/ui/event_list_rules.h"

namespace tarn {

void EventListWriter::Begin(uint8_t type) {
  // Every entry goes through Begin, so any later entry clears lastIsSet.
  lastIsSet = type == kEntrySetVariable;
  if (lastIsSet) lastSet = bytes.size();
  bytes.push_back(type);
}

void EventListWriter::Str(const std::string& s) {
  bytes.insert(bytes.end(), s.begin(), s.end());
  bytes.push_back(0);
}

void EventListWriter::PerLanguage(const std::vector<std::string>& texts) {
  for (int i = 0; i < languages; ++i) {
    // A missing language reuses the first text, and an empty list writes an empty string for each
    // language.
    Str(texts.empty() ? std::string() : texts[static_cast<size_t>(i) < texts.size() ? i : 0]);
  }
}

void EventListWriter::Condition(bool elseIf, uint8_t flags, const std::string& variable, const std::string& value) {
  Begin(elseIf ? kEntryElseIf : kEntryCondition);
  bytes.push_back(flags);
  Str(variable);
  Str(value);
}

void EventListWriter::Else() { Begin(kEntryElse); }

void EventListWriter::End(bool loop) {
  Begin(kEntryEnd);
  bytes.push_back(loop ? 1 : 0);
}

void EventListWriter::SetVariable(uint8_t options, const std::string& parameters) {
  Begin(kEntrySetVariable);
  bytes.push_back(options);
  Str(parameters);
  // This empty string is the refill list's terminator, which Refill removes and writes back.
  Str("");
}

bool EventListWriter::Refill(const std::vector<uint8_t>& indexes) {
  if (!lastIsSet) return false;
  // Indexes are stored plus one so that 0 can end the list: {0, 3} becomes 1, 4, 0. A second call
  // extends the same list.
  bytes.pop_back();  // the refill list's zero
  for (uint8_t index : indexes) bytes.push_back(static_cast<uint8_t>(index + 1));
  bytes.push_back(0);
  return true;
}

void EventListWriter::Message(uint8_t style, const std::vector<std::pair<std::string, std::string>>& perLanguage) {
  Begin(kEntryMessage);
  bytes.push_back(style);
  for (int i = 0; i < languages; ++i) {
    // A language with no pair of its own uses the first pair.
    const auto& texts = perLanguage[static_cast<size_t>(i) < perLanguage.size() ? i : 0];
    Str(texts.first);
    Str(texts.second);
  }
}

void EventListWriter::Call(const std::vector<uint8_t>& callRecord) {
  Begin(kEntryCall);
  // The record's first byte is dropped; the kEntryCall type byte written by Begin takes its place.
  bytes.insert(bytes.end(), callRecord.begin() + 1, callRecord.end());
}

void EventListWriter::ControlState(uint8_t state, uint8_t index) {
  Begin(kEntryControlState);
  bytes.push_back(state);
  bytes.push_back(index);
}

void EventListWriter::Focus(uint8_t index) {
  Begin(kEntryFocus);
  // The zero byte gives Focus the same layout as ControlText, a byte before the index.
  bytes.push_back(0);
  bytes.push_back(index);
}

void EventListWriter::ControlText(uint8_t index, const std::vector<std::string>& perLanguage) {
  Begin(kEntryControlText);
  bytes.push_back(0);
  bytes.push_back(index);
  PerLanguage(perLanguage);
}

void EventListWriter::ChooseFile(uint8_t options, const std::string& plain,
                                 const std::vector<std::string>& perLanguage) {
  Begin(kEntryChooseFile);
  bytes.push_back(options);
  Str(plain);
  PerLanguage(perLanguage);
}

void EventListWriter::Check(uint8_t code, const std::vector<std::string>& perLanguage) {
  Begin(kEntryCheck);
  bytes.push_back(code);
  PerLanguage(perLanguage);
}

void EventListWriter::SystemInfo(uint8_t kind, const std::string& variable, const std::string& argument) {
  Begin(kEntrySystemInfo);
  bytes.push_back(kind);
  Str(variable);
  Str(argument);
}

std::vector<uint8_t> EventListWriter::Finished() const {
  // Works on a copy, so entries can still be added and Finished called again.
  std::vector<uint8_t> list = bytes;
  list.push_back(kEntryEndOfList);
  return list;
}

}  // namespace tarn
