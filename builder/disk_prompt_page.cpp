/*
 * Builds the one-page dialog set used to ask for the next part of a split setup. The page holds
 * four controls, identifiers 10 to 13: a static prompt, an edit bound to the variable INST, an OK
 * button with the finish action and a Cancel button with the cancel action. Each language gets its
 * own title, prompt and captions, falling back to built-in English when a text is empty. The page
 * is laid out by LayOutDialogSet with one language per entry.
 */
#include "builder/disk_prompt_page.h"

#include <string>

#include "builder/dialog_writer.h"
#include "engine/ui/dialog_block.h"

namespace tarn {
namespace {

// WS_CHILD | WS_VISIBLE.
constexpr uint32_t kChildVisible = 0x50000000;
constexpr uint32_t kTabStop = 0x00010000;
constexpr char kPromptText[] =
    "Please insert disk %DISK_NUMBER%, or type the folder that holds it, and press the first button.";

// One table entry covering one identifier (`end` is id+1) with one window control. Edits get no
// template title; other kinds take the first language's text.
DialogControl Control(uint8_t kind, uint8_t id, uint16_t classOrdinal, uint32_t style, int16_t x, int16_t y,
                      int16_t cx, int16_t cy, const std::vector<std::string>& texts) {
  DialogControl d;
  d.kind = kind;
  d.first = id;
  d.end = static_cast<uint8_t>(id + 1);
  d.texts = texts;
  TemplateItem item;
  item.classOrdinal = classOrdinal;
  item.style = style;
  item.x = x, item.y = y, item.cx = cx, item.cy = cy;
  item.id = id;
  item.title = kind == kControlEdit || texts.empty() ? std::string() : texts[0];
  d.items.push_back(item);
  return d;
}

}  // namespace

std::vector<uint8_t> DiskPromptDialogSet(const std::vector<LanguageTexts>& languages) {
  // With no languages, one language is built entirely from the defaults.
  size_t count = languages.empty() ? 1 : languages.size();
  std::vector<std::string> titles, texts, folder, ok, cancel;
  for (size_t i = 0; i < count; ++i) {
    const LanguageTexts* l = languages.empty() ? nullptr : &languages[i];
    titles.push_back(l && !l->title.empty() ? l->title : "Setup");
    texts.push_back(l && !l->diskPrompt.empty() ? l->diskPrompt : kPromptText);
    // Every language gets the same edit text, %INST%.
    folder.push_back("%INST%");
    ok.push_back(l && !l->messages[27].empty() ? l->messages[27] : "OK");
    cancel.push_back(l && !l->messages[28].empty() ? l->messages[28] : "Cancel");
  }
  DialogPage page;
  page.cx = 220;
  page.cy = 90;
  page.titles = titles;
  DialogControl text = Control(kControlStatic, 10, 0x82, kChildVisible, 10, 8, 200, 30, texts);
  text.action = kStaticText;
  page.controls.push_back(text);
  // Adds WS_BORDER (0x00800000) and ES_AUTOHSCROLL (0x80).
  DialogControl edit = Control(kControlEdit, 11, 0x81, kChildVisible | 0x00800000 | kTabStop | 0x80, 10, 42, 200, 12,
                               folder);
  edit.variable = "INST";
  page.controls.push_back(edit);
  // BS_DEFPUSHBUTTON (0x1) makes this the button that Enter presses.
  DialogControl retry = Control(kControlButton, 12, 0x80, kChildVisible | kTabStop | 0x1, 50, 66, 55, 14, ok);
  retry.action = kActionFinish;
  page.controls.push_back(retry);
  DialogControl leave = Control(kControlButton, 13, 0x80, kChildVisible | kTabStop, 115, 66, 55, 14, cancel);
  leave.action = kActionCancel;
  page.controls.push_back(leave);
  // A single page, so the prompt is row 0.
  return LayOutDialogSet({page}, static_cast<int>(count));
}

}  // namespace tarn
