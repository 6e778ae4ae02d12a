/*
 * Serialises an installation script into one little-endian byte vector. The ScriptWriter
 * constructor writes the header, and each record is then assembled by a RecordBuilder obtained
 * from Record. The builder collects fixed fields and zero-terminated strings separately, checks
 * them against the opcode's shape for the writer's language count, and appends fixed bytes then
 * strings, returning the record's offset. The ScriptWriter methods and the free Add functions at
 * the end wrap common records on top of this builder.
 */
#include "builder/script_writer.h"

#include <stdexcept>

#include "engine/actions/call_record.h"
#include "engine/actions/param_fields.h"
#include "engine/script/script_format.h"

namespace tarn {

// Low byte first, so 0x1234 is written as 34 12.
void AppendU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Least significant byte first: 0x01020304 becomes 04 03 02 01.
void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A string ends at its terminating zero, so an embedded zero byte would cut it short when read
// back; it throws logic_error as a programming error rather than truncating.
void AppendString(std::vector<uint8_t>& out, const std::string& s) {
  if (s.find('\0') != std::string::npos) throw std::logic_error("a script string cannot hold a zero byte");
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}

// The language count must be 1 to 127 because it is stored in a single byte further down, and
// PerLanguage and the shape checks later depend on it.
ScriptWriter::ScriptWriter(const ScriptHeaderFields& h) {
  if (h.languages.empty()) throw std::logic_error("a script needs at least one language");
  if (h.languages.size() > 127) throw std::logic_error("at most 127 languages");
  languageCount_ = static_cast<int>(h.languages.size());
  std::vector<uint8_t>& b = bytes_;
  b.push_back(h.headerFlags);
  AppendU32(b, 0);
  AppendU32(b, h.totalSize);
  AppendU32(b, h.diskSize);
  AppendU32(b, 0);
  AppendU32(b, h.downloadId);
  AppendU32(b, h.headerOptions);
  for (int i = 0; i < 12; ++i) b.push_back(0);
  AppendString(b, h.string1);
  AppendString(b, h.userKeyName);
  AppendString(b, h.userDisplay);
  AppendString(b, h.userLocal);
  AppendString(b, h.userUser);
  b.push_back(h.userVersion);
  AppendString(b, h.downloadLocation);
  AppendString(b, h.logPath);
  AppendString(b, h.dialogFont);
  b.push_back(h.dialogFontSize);
  b.push_back(h.dialogUnitsMode);
  AppendU32(b, h.diskOffset);
  b.push_back(static_cast<uint8_t>(languageCount_));
  AppendString(b, h.statusFileName);
  AppendString(b, h.statusTemplate);
  AppendString(b, h.manufacturer);
  AppendString(b, h.product);
  AppendString(b, h.productVersion);
  AppendString(b, h.serialNumber);
  AppendString(b, h.uninstallStatusName);
  // A single language writes only its name; two or more write the language-choice dialog's caption
  // and text, then each language's name and code.
  if (languageCount_ < 2) {
    AppendString(b, h.languages[0].name);
  } else {
    AppendString(b, h.languageDialogCaption);
    AppendString(b, h.languageDialogText);
    for (const LanguageTexts& l : h.languages) {
      AppendString(b, l.name);
      AppendString(b, l.code);
    }
  }
  // For every language in header order, its title followed by all its messages; no message count
  // is written.
  for (const LanguageTexts& l : h.languages) {
    AppendString(b, l.title);
    for (const std::string& m : l.messages) AppendString(b, m);
  }
  // Remembers where the header stops, so record offsets returned later are all at or beyond this
  // length.
  headerLength_ = b.size();
}

// The opcode is the first fixed byte, so the fixed length checked in Finish includes it.
RecordBuilder::RecordBuilder(ScriptWriter& writer, uint8_t opcode) : writer_(writer), opcode_(opcode) {
  fixed_.push_back(opcode);
}

RecordBuilder& RecordBuilder::U8(uint8_t v) {
  fixed_.push_back(v);
  return *this;
}
RecordBuilder& RecordBuilder::U16(uint16_t v) {
  AppendU16(fixed_, v);
  return *this;
}
RecordBuilder& RecordBuilder::U32(uint32_t v) {
  AppendU32(fixed_, v);
  return *this;
}
RecordBuilder& RecordBuilder::Zeros(size_t n) {
  fixed_.insert(fixed_.end(), n, 0);
  return *this;
}
// Strings go to their own buffer, so they always land after every fixed field, whatever order the
// calls come in.
RecordBuilder& RecordBuilder::Str(const std::string& s) {
  AppendString(strings_, s);
  ++stringCount_;
  return *this;
}
// Takes exactly one string per header language, in header order, and throws otherwise.
RecordBuilder& RecordBuilder::PerLanguage(const std::vector<std::string>& perLanguage) {
  if (static_cast<int>(perLanguage.size()) != writer_.languageCount_) {
    throw std::logic_error("one string per language expected");
  }
  for (const std::string& s : perLanguage) Str(s);
  return *this;
}

// Nothing is appended unless the fixed bytes and string count match the opcode's shape; the return
// value is the offset of the opcode byte, i.e. the writer's size just before the append.
size_t RecordBuilder::Finish() {
  if (ShapeOf(opcode_) == nullptr) throw std::logic_error("invalid opcode " + std::to_string(opcode_));
  size_t fixedLength = FixedLengthOf(opcode_, writer_.languageCount_);
  int strings = StringCountOf(opcode_, writer_.languageCount_);
  if (fixed_.size() != fixedLength || stringCount_ != strings) {
    throw std::logic_error(std::string(ShapeOf(opcode_)->name) + ": expected " + std::to_string(fixedLength) +
                           " fixed bytes and " + std::to_string(strings) + " strings, got " +
                           std::to_string(fixed_.size()) + " and " + std::to_string(stringCount_));
  }
  size_t at = writer_.bytes_.size();
  writer_.bytes_.insert(writer_.bytes_.end(), fixed_.begin(), fixed_.end());
  writer_.bytes_.insert(writer_.bytes_.end(), strings_.begin(), strings_.end());
  return at;
}

// Requires one caption and text pair per language, written as caption then text for each.
size_t ScriptWriter::MessageBox(uint8_t style,
                                const std::vector<std::pair<std::string, std::string>>& captionAndText) {
  if (static_cast<int>(captionAndText.size()) != languageCount_) throw std::logic_error("one box per language");
  RecordBuilder r = Record(OP_MESSAGE_BOX).U8(style);
  for (const auto& [caption, text] : captionAndText) r.Str(caption).Str(text);
  return r.Finish();
}

size_t ScriptWriter::If(uint8_t condition, const std::string& variable, const std::string& value) {
  return Record(OP_IF_WHILE).U8(condition).Str(variable).Str(value).Finish();
}
size_t ScriptWriter::ElseIf(uint8_t condition, const std::string& variable, const std::string& value) {
  return Record(OP_ELSE_IF).U8(condition).Str(variable).Str(value).Finish();
}
size_t ScriptWriter::Else() { return Record(OP_ELSE).Finish(); }
// Writes 1 when the block being closed is a loop and 0 otherwise.
size_t ScriptWriter::End(bool loopEnd) { return Record(OP_END_BLOCK).U8(loopEnd ? 1 : 0).Finish(); }
size_t ScriptWriter::Exit() { return Record(OP_EXIT_INSTALLATION).Finish(); }
size_t ScriptWriter::Filler() { return Record(OP_FILLER).Finish(); }
size_t ScriptWriter::PlayMedia(uint8_t flags, int16_t x, int16_t y, const std::string& file) {
  return Record(OP_PLAY_MEDIA).U8(flags).I16(x).I16(y).Str(file).Finish();
}
// A skipped-texts record with a zero byte, the label, then four empty strings per language; with
// two languages that makes 1 + 8 strings.
size_t ScriptWriter::Marker(const std::string& label) {
  RecordBuilder r = Record(OP_SKIPPED_TEXTS).U8(0).Str(label);
  for (int i = 0; i < 4 * languageCount_; ++i) r.Str("");
  return r.Finish();
}
// Fills every fixed byte after the opcode with zeros and every string with an empty one, so the
// record always matches its shape and passes Finish.
size_t ScriptWriter::Blank(uint8_t opcode) {
  if (ShapeOf(opcode) == nullptr) throw std::logic_error("invalid opcode " + std::to_string(opcode));
  RecordBuilder r = Record(opcode).Zeros(FixedLengthOf(opcode, languageCount_) - 1);
  for (int i = StringCountOf(opcode, languageCount_); i > 0; --i) r.Str("");
  return r.Finish();
}
// A source path selects the extended opcode and adds the source as the last string.
size_t ScriptWriter::InstallFile(const InstallFileFields& f) {
  RecordBuilder r = Record(f.withSource ? OP_INSTALL_FILE_EX : OP_INSTALL_FILE);
  r.U8(f.flags).U8(f.flags2).U32(f.dataStart).U32(f.dataEnd).U16(f.fileDate).U16(f.fileTime).U32(f.fileSize);
  r.U32(f.versionMS).U32(f.versionLS).U32(f.fileOS).U32(f.fileType).U32(f.fileSubtype).U32(f.dataChecksum);
  r.Str(f.destination);
  // An empty description list becomes one empty string per language; a non-empty list of the wrong
  // size still throws in PerLanguage.
  r.PerLanguage(f.descriptions.empty() ? std::vector<std::string>(static_cast<size_t>(languageCount_)) : f.descriptions);
  r.Str(f.transformArg);
  if (f.withSource) r.Str(f.source);
  return r.Finish();
}

// Appends bytes without any shape check and leaves the header length untouched.
void ScriptWriter::AppendRaw(const std::vector<uint8_t>& raw) { bytes_.insert(bytes_.end(), raw.begin(), raw.end()); }

}  // namespace tarn

namespace tarn {

size_t AddEditRegistry(ScriptWriter& w, uint8_t flags, uint8_t type, const std::string& key,
                       const std::string& value, const std::string& valueName) {
  return w.Record(OP_EDIT_REGISTRY).U8(flags).U8(type).Str(key).Str(value).Str(valueName).Finish();
}

size_t AddEditIni(ScriptWriter& w, const std::string& file, const std::string& section, const std::string& lines) {
  return w.Record(OP_EDIT_INI_SECTION).Str(file).Str(section).Str(lines).Finish();
}

size_t AddGetSystemInfo(ScriptWriter& w, uint8_t kind, const std::string& variable, const std::string& argument) {
  return w.Record(OP_GET_SYSTEM_INFO).U8(kind).Str(variable).Str(argument).Finish();
}

size_t AddCallRecord(ScriptWriter& w, uint8_t flags, const std::string& library, const std::string& function,
                     const std::string& description, const std::string& resultForm,
                     const std::vector<std::string>& parameterTexts) {
  return w.Record(OP_CALL_DLL_FUNCTION)
      .U8(flags)
      .Str(library)
      .Str(function)
      .Str(description)
      .Str(resultForm)
      .PerLanguage(parameterTexts)
      .Finish();
}

// Joins the fields with kFieldSeparator and gives every language the same text, with empty
// description and result form; for fields "a" and "b" each language gets a, the separator, then b.
size_t AddCall(ScriptWriter& w, uint8_t flags, const std::string& library, const std::string& function,
               const std::vector<std::string>& fields) {
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text += kFieldSeparator;
    text += fields[i];
  }
  std::vector<std::string> texts(static_cast<size_t>(w.languageCount()), text);
  return AddCallRecord(w, flags, library, function, "", "", texts);
}

// Builds a line from the type byte, the source character, the optional length pair and the text.
std::string TypedArgLine(uint8_t type, char source, const std::string& text, uint32_t bufferLength) {
  std::string line(1, static_cast<char>(type));
  line += source;
  // The length pair is added only when the type's low six bits equal '9'.
  if ((type & 0x3F) == '9') {
    // Two non-zero bytes, neither a CR, whose sum less 64 is the length.
    uint32_t total = bufferLength + 64;
    line += static_cast<char>(total / 2);
    line += static_cast<char>(total - total / 2);
  }
  return line + text;
}

// Argument lines are joined with CR into the description field, the per-language texts stay empty,
// and kCallTyped is added to the flags.
size_t AddTypedCall(ScriptWriter& w, uint8_t flags, const std::string& library, const std::string& function,
                    const std::vector<std::string>& argumentLines, const std::string& resultForm) {
  std::string description;
  for (size_t i = 0; i < argumentLines.size(); ++i) {
    if (i > 0) description += '\r';
    description += argumentLines[i];
  }
  std::vector<std::string> texts(static_cast<size_t>(w.languageCount()), "");
  return AddCallRecord(w, static_cast<uint8_t>(flags | kCallTyped), library, function, description, resultForm, texts);
}

// Adds kCallEngine to the flags and otherwise builds the record exactly as AddCall does.
size_t AddEngineCall(ScriptWriter& w, uint8_t flags, const std::string& function,
                     const std::vector<std::string>& fields) {
  // The library is not used to find the function; it names it in an error report.
  return AddCall(w, static_cast<uint8_t>(flags | kCallEngine), "TARN0132.DLL", function, fields);
}

}  // namespace tarn
