; A peer's setup of the same product as a Kestrin setup file, with the same features, for the
; whole-file benchmark (bench/whole-file.sh): Unicode, the Modern UI 2 wizard (welcome, licence,
; all users or current user, folder, progress, finish), the 18 languages Kestrin speaks with a
; language dialog, a version record, Start menu and desktop shortcuts, an uninstall entry and an
; uninstaller that removes exactly the files it installed.
;
; bench/whole-file.sh builds it with makensis from the command line, which defines:
;   OUTFILE       the setup file to write
;   TARGET        x86-unicode (32-bit stub) or amd64-unicode (64-bit stub)
;   COMPRESSOR    "/SOLID lzma" or "zlib"
;   INCLUDES      a folder of files that bench/nsis/includes.py writes from the product's
;                 kestrin.toml and folder: product.nsh (NAME, VERSION, FILE_VERSION, MAIN_EXE,
;                 START_MENU, LICENSE), files.nsh (the File lines), shortcuts.nsh (the extra Start menu
;                 shortcuts), uninstall.nsh (the Delete and RMDir lines for exactly those) and
;                 languages.nsh (the Start menu's "Uninstall <name>" in each language, from
;                 languages/)
;   PROGRAMFILES64  (when defined) install below the 64-bit Program Files

!include "${INCLUDES}/product.nsh"

Unicode true
Target ${TARGET}
SetCompressor ${COMPRESSOR}
OutFile "${OUTFILE}"
Name "${NAME}"
BrandingText "${NAME} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"

; For all users (administrator rights) or for the current user alone, chosen on a page.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR "${NAME}"
!ifdef PROGRAMFILES64
  !define MULTIUSER_USE_PROGRAMFILES64
!endif
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh

!define MUI_ABORTWARNING
!define MUI_LANGDLL_ALLLANGUAGES
!define MUI_LANGDLL_REGISTRY_ROOT SHCTX
!define MUI_LANGDLL_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MUI_LANGDLL_REGISTRY_VALUENAME "Language"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_WELCOME
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_UNPAGE_FINISH

; Kestrin's 18 languages, English first (its language codes in comments).
!insertmacro MUI_LANGUAGE "English"      ; en
!insertmacro MUI_LANGUAGE "German"       ; de
!insertmacro MUI_LANGUAGE "French"       ; fr
!insertmacro MUI_LANGUAGE "Spanish"      ; es
!insertmacro MUI_LANGUAGE "Italian"      ; it
!insertmacro MUI_LANGUAGE "PortugueseBR" ; pt-BR
!insertmacro MUI_LANGUAGE "Polish"       ; pl
!insertmacro MUI_LANGUAGE "Czech"        ; cs
!insertmacro MUI_LANGUAGE "Russian"      ; ru
!insertmacro MUI_LANGUAGE "Ukrainian"    ; uk
!insertmacro MUI_LANGUAGE "Turkish"      ; tr
!insertmacro MUI_LANGUAGE "Dutch"        ; nl
!insertmacro MUI_LANGUAGE "Japanese"     ; ja
!insertmacro MUI_LANGUAGE "SimpChinese"  ; zh-CN
!insertmacro MUI_LANGUAGE "TradChinese"  ; zh-TW
!insertmacro MUI_LANGUAGE "Korean"       ; ko
!insertmacro MUI_LANGUAGE "Arabic"       ; ar
!insertmacro MUI_LANGUAGE "Hebrew"       ; he
!insertmacro MUI_RESERVEFILE_LANGDLL

!include "${INCLUDES}/languages.nsh"

; The version record Explorer's Properties and the elevation prompt show.
VIProductVersion "${FILE_VERSION}"
VIFileVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${NAME} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${FILE_VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "OriginalFilename" "setup.exe"
VIAddVersionKey /LANG=${LANG_ENGLISH} "InternalName" "setup"

Function .onInit
  ; A folder given with /D= stands: MultiUser sets the default folder of the chosen scope.
  StrCpy $0 $INSTDIR
  !insertmacro MULTIUSER_INIT
  StrCmp $0 "" +2
    StrCpy $INSTDIR $0
  !insertmacro MUI_LANGDLL_DISPLAY
FunctionEnd

Section "Install"
  !include "${INCLUDES}/files.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${START_MENU}"
  CreateShortcut "$SMPROGRAMS\${START_MENU}\${NAME}.lnk" "$INSTDIR\${MAIN_EXE}"
  !include "${INCLUDES}/shortcuts.nsh"
  CreateShortcut "$SMPROGRAMS\${START_MENU}\$(UNINSTALL_LINK).lnk" "$INSTDIR\uninstall.exe" "/$MultiUser.InstallMode"
  CreateShortcut "$DESKTOP\${NAME}.lnk" "$INSTDIR\${MAIN_EXE}"

  WriteRegStr SHCTX "Software\Microsoft\Windows\CurrentVersion\App Paths\${MAIN_EXE}" "" "$INSTDIR\${MAIN_EXE}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${MAIN_EXE}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  ${GetTime} "" "L" $0 $1 $2 $3 $4 $5 $6
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallDate" "$2$1$0"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  !insertmacro MUI_LANGDLL_SAVELANGUAGE
SectionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
  !insertmacro MUI_UNGETLANGUAGE
FunctionEnd

Section "Uninstall"
  Delete "$DESKTOP\${NAME}.lnk"
  Delete "$SMPROGRAMS\${START_MENU}\${NAME}.lnk"
  Delete "$SMPROGRAMS\${START_MENU}\$(UNINSTALL_LINK).lnk"
  !include "${INCLUDES}/uninstall.nsh"
  RMDir "$SMPROGRAMS\${START_MENU}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "Software\Microsoft\Windows\CurrentVersion\App Paths\${MAIN_EXE}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
