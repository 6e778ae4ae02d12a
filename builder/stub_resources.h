// The resources of a setup program that tell Windows what it is: the version texts and
// numbers, and the execution level of its manifest. The stub carries them with marked
// slots (host/tarnhost.rc); the builder fills the slots of each setup program it makes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

// Characters of each text slot in the stub, its terminating zero not counted.
constexpr size_t kStubTextSlot = 96;

struct SetupIdentity {
  // UTF-8 texts, as the script gives them.
  std::string company, description, product, productVersion, copyright;
  // "requireAdministrator", "highestAvailable" or "asInvoker".
  std::string executionLevel = "requireAdministrator";
};

// The four numbers of a version text: "2.1" is 2.1.0.0; what is not a number counts 0.
void VersionNumbers(const std::string& text, uint16_t numbers[4]);

// Fills the slots of `stub`; returns "" when done, else what the stub lacks.
std::string FillStubResources(std::vector<uint8_t>* stub, const SetupIdentity& identity);

// Puts the images of an .ico file in place of the stub's icon (group 108): each image takes
// an image slot of the stub's own icon that is large enough (the largest slot holds a
// 256 x 256 PNG image); images that find no slot are left out. Returns "" when done, else
// what is wrong with the icon file or the stub.
std::string ReplaceStubIcon(std::vector<uint8_t>* stub, const std::vector<uint8_t>& ico);

}  // namespace tarn
