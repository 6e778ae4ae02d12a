#!/bin/sh
# The engine DLL is a 32-bit PE, exports TarnMain by that exact name, and imports only
# libraries that are part of Windows, and of those none that every setup would pay to load
# at start-up for what few runs use (the common dialogs, which bring the printing system,
# and the multimedia library are loaded at their first use).
set -e
dll=$1
dump=$(i686-w64-mingw32-objdump -p "$dll")
echo "$dump" | grep -q 'file format pei-i386' || { echo "not a PE32 i386 file"; exit 1; }
exports=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p')
for name in TarnMain _BannerDlg@16 _ListboxSubclassProc@16 CopyDlg DisplayGraphics UpdateScreen WizardDlg CustomDlg FileWrite MessageBoxDlg DDECallback HandleFtp LanguageDlg PathNameDlg DiskPrompt DD; do
  echo "$exports" | grep -qE "\] $name\$" || { echo "export $name missing"; echo "$exports"; exit 1; }
done
echo "$exports" | grep -qE '\] _?TarnMain@' && { echo "TarnMain is decorated"; exit 1; }
allowed='^(KERNEL32|USER32|GDI32|ADVAPI32|SHELL32|COMCTL32|VERSION|OLE32|OLEAUT32|MSVCRT|MSVFW32|MPR|SHLWAPI)\.DLL$'
for dll_name in $(echo "$dump" | sed -n 's/^\s*DLL Name: //p'); do
  upper=$(echo "$dll_name" | tr a-z A-Z)
  echo "$upper" | grep -qE "$allowed" || { echo "imports $dll_name, which is not among the libraries loaded at start-up"; exit 1; }
done
echo "exports and imports as expected"
