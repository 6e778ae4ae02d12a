#include "builder/page_library.h"

#include <map>

namespace tarn {
namespace {

// Every page is 280 x 170 dialog units with its buttons along the bottom, so that pages
// from here and an author's own pages line up in one wizard. The default button comes
// before Back in the tab order: a page opens with the focus on it.
const char* kWelcome = R"(
page ${NAME} "Welcome" size 280 170
  font "Arial" 14 bold
  text 12 12 256 22 "Welcome to ${PRODUCT}" font 1
  text 12 44 256 20 "This program installs ${PRODUCT} on your computer."
  text 12 68 256 30 "Close the other programs you are running before you go on, so that Setup can replace files they use."
  text 12 104 256 20 "Press Next to continue, or Cancel to leave Setup."
  frame 0 142 280 2 etched
  button 160 150 55 14 "Next >" next ${NEXT} default
  button 220 150 55 14 "Cancel" cancel
end-page
)";

const char* kLicence = R"(
page ${NAME} "Licence Agreement" size 280 170
  text 12 8 256 10 "Please read the licence agreement of ${PRODUCT}."
  text-box 12 20 256 100 text-file "${FILE}"
  text 12 124 256 10 "Press Next to accept the agreement, or Cancel to leave Setup."
  frame 0 142 280 2 etched
  button 160 150 55 14 "Next >" next ${NEXT} default
  button 100 150 55 14 "< Back" back
  button 220 150 55 14 "Cancel" cancel
end-page
)";

const char* kFolder = R"(
page ${NAME} "Destination Folder" size 280 170
  text 12 8 256 20 "Setup installs ${PRODUCT} into the folder below. To install it elsewhere, type another folder."
  text 12 36 256 10 "Destination folder:"
  edit 12 48 256 12 ${VARIABLE} "${DEFAULT}" min 1 max 240 destination
  text 12 68 120 10 "Space left after installing:"
  free-space 135 68 120 10 ${VARIABLE} needs "${NEEDS}"
  frame 0 142 280 2 etched
  button 160 150 55 14 "Next >" next ${NEXT} default
  button 100 150 55 14 "< Back" back
  button 220 150 55 14 "Cancel" cancel
end-page
)";

// The destination folder chosen in the directory browser (or typed into its path field),
// with the free space left on its drive.
const char* kDestination = R"(
page ${NAME} "Destination Folder" size 280 170
  text 12 6 256 18 "Setup installs ${PRODUCT} into the folder below. Choose a folder in the list, or type another."
  directory-browser 12 26 256 96 ${VARIABLE} "${DEFAULT}" destination
  text 12 127 120 10 "Space left after installing:"
  free-space 135 127 133 10 ${VARIABLE} needs "${NEEDS}"
  frame 0 142 280 2 etched
  button 160 150 55 14 "Next >" next ${NEXT} default
  button 100 150 55 14 "< Back" back
  button 220 150 55 14 "Cancel" cancel
end-page
)";

// The parts to install, ticked in a check list with their sizes, and the size of the
// chosen ones. VARIABLE holds the letters of the ticked parts ("AC").
const char* kComponents = R"(
page ${NAME} "Choose Components" size 280 170
  text 12 6 256 18 "Tick the parts of ${PRODUCT} to install, and clear the ones you do not want."
  check-list 12 26 256 94 ${VARIABLE} "${ITEMS}" letters sizes ${SIZES}
  text 12 127 150 10 "Space needed by the chosen parts:"
  selected-size 165 127 103 10 ${VARIABLE} sizes ${SIZES}
  frame 0 142 280 2 etched
  button 160 150 55 14 "Next >" next ${NEXT} default
  button 100 150 55 14 "< Back" back
  button 220 150 55 14 "Cancel" cancel
end-page
)";

const char* kReady = R"(
page ${NAME} "Ready to Install" size 280 170
  text 12 12 256 20 "Setup has all it needs to install ${PRODUCT} into this folder:"
  text 24 36 244 10 "%${VARIABLE}%" shorten-path
  text 12 60 256 20 "Press Install to begin, or Back to change the folder."
  frame 0 142 280 2 etched
  button 160 150 55 14 "Install" finish default
  button 100 150 55 14 "< Back" back
  button 220 150 55 14 "Cancel" cancel
end-page
)";

const char* kFinish = R"(
page ${NAME} "Installation Complete" size 280 170
  font "Arial" 14 bold
  text 12 12 256 22 "${PRODUCT} is installed" font 1
  text 12 44 256 20 "Setup has installed ${PRODUCT} on your computer."
  text 12 68 256 10 "Press Finish to close Setup."
  frame 0 142 280 2 etched
  button 220 150 55 14 "Finish" finish default
end-page
)";

}  // namespace

std::string LibraryInclude(const std::string& name) {
  static const std::map<std::string, const char*> pages = {{"welcome-page", kWelcome},
                                                           {"licence-page", kLicence},
                                                           {"folder-page", kFolder},
                                                           {"destination-page", kDestination},
                                                           {"components-page", kComponents},
                                                           {"ready-page", kReady},
                                                           {"finish-page", kFinish}};
  auto it = pages.find(name);
  return it == pages.end() ? std::string() : it->second;
}

}  // namespace tarn
