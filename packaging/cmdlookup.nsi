; The setup program: installs cmdlookup for every user of the machine into Program Files, with a
; Start Menu entry and an uninstaller registered with Windows. scripts/windows.sh makes it with
; makensis from the very files of the zip and defines:
;   DIST         the release folder (the zip's files)
;   OUTFILE      the setup program to write
;   VERSION      the program's version (major.minor)
;   NAME_ZH      the program's Chinese name (the desktop entry's Name[zh_CN])
;   ICON         cmdlookup.ico
;   SIZE_KB      what the files take, for Windows' list of programs
;   FILES        an include file removing exactly the installed files and folders
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\cmdlookup"
!define PUBLISHER "cmdlookup developers"

Name "${NAME_ZH} cmdlookup"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\cmdlookup"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=0 "ProductName" "cmdlookup"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${NAME_ZH} cmdlookup setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}, GPL-3.0-or-later"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; cmdlookup is free software under the GPL, version 3 or later: shown, not to be accepted.
!define MUI_LICENSEPAGE_TEXT_BOTTOM "cmdlookup 是自由软件，按 GNU GPL 第 3 版或更新版本发布；安装无须接受它。 cmdlookup is free software under the GNU GPL, version 3 or later; you need not accept it to install."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${DIST}/licences/cmdlookup-GPL-3.0-or-later.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the one for a system whose language is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

; The Start Menu names the program in the language of the system it is installed on.
LangString MenuName ${LANG_ENGLISH} "cmdlookup"
LangString MenuName ${LANG_SIMPCHINESE} "${NAME_ZH}"

Function .onInit
    SetShellVarContext all
    SetRegView 64
FunctionEnd

Function un.onInit
    SetShellVarContext all
    SetRegView 64
FunctionEnd

Section
    SetOutPath "$INSTDIR"
    File /r "${DIST}/*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\$(MenuName).lnk" "$INSTDIR\cmdlookup.exe" "" \
        "$INSTDIR\cmdlookup.exe" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME_ZH} cmdlookup"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\cmdlookup.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the setup program put there goes, so a folder chosen by hand keeps everything else.
Section "Uninstall"
    Delete "$SMPROGRAMS\${NAME_ZH}.lnk"
    Delete "$SMPROGRAMS\cmdlookup.lnk"
    !include "${FILES}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
