// Writes the event list of a dialog page: the entries the engine walks on the page's
// events (INIT, UPDATE, VERIFY and the names of event buttons), laid out as its walker
// reads them (engine/ui/event_list_rules.h). No Windows header: the builder runs on Linux too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarn {

struct EventListWriter {
  int languages = 1;
  std::vector<uint8_t> bytes;
  size_t lastSet = 0;  // where the last set-variable entry starts, while it is the last entry
  bool lastIsSet = false;

  // If (type 2) or Else If (type 13): `flags` holds the operator and the loop bits.
  void Condition(bool elseIf, uint8_t flags, const std::string& variable, const std::string& value);
  void Else();
  void End(bool loop);
  // Set a variable through the engine's set-variable function: `parameters` are its fields
  // after the options ("NAME" 0x7F "VALUE").
  void SetVariable(uint8_t options, const std::string& parameters);
  // Adds control indexes to refill after the last entry, which must be a set-variable entry.
  bool Refill(const std::vector<uint8_t>& indexes);
  // A message: caption and text for each language.
  void Message(uint8_t style, const std::vector<std::pair<std::string, std::string>>& perLanguage);
  // A call: the script's call record, of which the first byte is replaced.
  void Call(const std::vector<uint8_t>& callRecord);
  void ControlState(uint8_t state, uint8_t index);
  void Focus(uint8_t index);
  void ControlText(uint8_t index, const std::vector<std::string>& perLanguage);
  void ChooseFile(uint8_t options, const std::string& plain, const std::vector<std::string>& perLanguage);
  void Check(uint8_t code, const std::vector<std::string>& perLanguage);
  // Get system information: the fields of the script's get-system-information record.
  void SystemInfo(uint8_t kind, const std::string& variable, const std::string& argument);
  // The list as the engine reads it: the entries and the end entry.
  std::vector<uint8_t> Finished() const;

 private:
  void Begin(uint8_t type);
  void Str(const std::string& s);
  void PerLanguage(const std::vector<std::string>& texts);
};

}  // namespace tarn
