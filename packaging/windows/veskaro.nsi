; Installer of the Windows client, built by makensis (Debian's nsis) from the
; target windows-dist. The build passes:
;   VERSION      the project version, a.b.c.d
;   OUTFILE      the installer to write
;   FILES_NSH    File commands for every file of the program folder
;   DELETE_NSH   the matching Delete/RMDir commands for the uninstaller
;   ESTIMATED_SIZE_KB  the program folder's size
;   ICON         the program's icon, also the installer's and the uninstaller's
;   SIGN         (optional) scripts/sign-windows, which signs the installer and
;                the uninstaller makensis writes
;
; Installs per machine (Program Files, needs administrator rights) or per user
; (the user's own programs folder); /AllUsers or /CurrentUser choose on the
; command line, /S installs silently. The desktop shortcut is the program's
; own doing at its first start, not the installer's.
;
; Installing over an earlier version upgrades in place: the same mode and
; folder as before (unless chosen otherwise), the earlier version's own
; uninstaller removes exactly what it installed, one "Programs and Features"
; entry. A running copy of the installed program stops the installer (and the
; uninstaller) before anything is touched: the buyer is asked to close it; in
; silent mode it exits with code 2.

; A 64-bit installer for a 64-bit program; it also runs under Wine without
; the 32-bit half.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define APP_NAME "Veskaro安装助手"
!define APP_EXE "veskaro-assistant.exe"
!define APP_PUBLISHER "Veskaro"
!define APP_KEY "VeskaroAssistant"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_KEY}"
!define SETTINGS_KEY "Software\${APP_KEY}"
!define NOTICES "THIRD-PARTY-NOTICES.txt"
!define NOTICES_LINK "${APP_NAME} 第三方许可声明.lnk"
!searchparse "${VERSION}" "" VERSION_MAJOR "." VERSION_MINOR "."

!ifdef SIGN
  ; Signed after makensis has written them; a failed signature fails the build.
  !finalize '"${SIGN}" "%1"' = 0
  !uninstfinalize '"${SIGN}" "%1"' = 0
!endif

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${APP_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallDir"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

Name "${APP_NAME}"
OutFile "${OUTFILE}"
BrandingText "${APP_NAME} ${VERSION}"

; The installer's own version block.
VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileDescription" "${APP_NAME} 安装程序"
VIAddVersionKey /LANG=2052 "CompanyName" "${APP_PUBLISHER}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "${APP_PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${APP_EXE}"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\${NOTICES}"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "$(NoticesText)"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

LangString NoticesText 2052 "查看第三方许可声明"
LangString NoticesText 1033 "Show the third-party notices"
LangString RunningText 2052 "${APP_NAME} 正在运行。请先关闭它，再点“重试”。"
LangString RunningText 1033 "${APP_NAME} is running. Please close it, then choose Retry."

Var OldDir ; where the earlier version is installed, if any

; Windows does not let anyone open a running program's file for writing, so
; this finds a running copy without the program's help. $R1 = 1 if the
; program in folder $R0 runs.
!macro PROGRAM_RUNNING PREFIX
Function ${PREFIX}ProgramRunning
  StrCpy $R1 0
  ${If} $R0 != ""
  ${AndIf} ${FileExists} "$R0\${APP_EXE}"
    ClearErrors
    FileOpen $R2 "$R0\${APP_EXE}" a
    ${If} ${Errors}
      StrCpy $R1 1
    ${Else}
      FileClose $R2
    ${EndIf}
  ${EndIf}
FunctionEnd

; Asks until the copy in $INSTDIR and in $OldDir are closed; $R3 = 1 if the
; buyer cancelled (always so in silent mode).
Function ${PREFIX}AskToClose
  StrCpy $R3 0
  ${Do}
    StrCpy $R0 $INSTDIR
    Call ${PREFIX}ProgramRunning
    ${If} $R1 == 0
      StrCpy $R0 $OldDir
      Call ${PREFIX}ProgramRunning
    ${EndIf}
    ${If} $R1 == 0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(RunningText)" /SD IDCANCEL IDRETRY retry
    StrCpy $R3 1
    ${Break}
    retry:
  ${Loop}
FunctionEnd
!macroend
!insertmacro PROGRAM_RUNNING ""
!insertmacro PROGRAM_RUNNING "un."

Function .onInit
  SetRegView 64
  ; MULTIUSER_INIT sets $INSTDIR from the mode; a folder given with /D= wins.
  StrCpy $0 $INSTDIR
  !insertmacro MULTIUSER_INIT
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
  Call FindEarlierVersion
  Call AskToClose
  ${If} $R3 == 1
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

Function DirectoryLeave
  Call FindEarlierVersion
  Call AskToClose
  ${If} $R3 == 1
    Abort ; stays on the page
  ${EndIf}
FunctionEnd

; The earlier version of this install mode, as its uninstall entry records it.
Function FindEarlierVersion
  ReadRegStr $OldDir SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${IfNot} ${FileExists} "$OldDir\uninstall.exe"
    StrCpy $OldDir ""
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  !insertmacro MULTIUSER_UNINIT
  StrCpy $OldDir ""
  Call un.AskToClose
  ${If} $R3 == 1
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

Section "Install"
  ; Upgrade in place: the earlier version's uninstaller, run where it is (_?=)
  ; and waited for, removes exactly the files that version installed, so
  ; nothing of it is left beside the new files.
  Call FindEarlierVersion
  ${If} $OldDir != ""
    DetailPrint "$OldDir\uninstall.exe"
    ExecWait '"$OldDir\uninstall.exe" /S /$MultiUser.InstallMode _?=$OldDir' $0
    ${If} $0 != 0
      Abort "$OldDir\uninstall.exe: $0"
    ${EndIf}
    Delete "$OldDir\uninstall.exe"
    RMDir "$OldDir"
  ${EndIf}

  !include "${FILES_NSH}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\${APP_EXE}" "" "$INSTDIR\${APP_EXE}" 0
  CreateShortcut "$SMPROGRAMS\${NOTICES_LINK}" "$INSTDIR\${NOTICES}"

  ; SHCTX is HKLM for a per-machine install and HKCU for a per-user one.
  WriteRegStr SHCTX "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr SHCTX "${SETTINGS_KEY}" "InstallMode" "$MultiUser.InstallMode"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${APP_PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${APP_EXE},0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" ${ESTIMATED_SIZE_KB}
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "VersionMajor" ${VERSION_MAJOR}
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "VersionMinor" ${VERSION_MINOR}
SectionEnd

Section "Uninstall"
  !include "${DELETE_NSH}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  Delete "$SMPROGRAMS\${NOTICES_LINK}"
  ; The shortcut the program put on this user's desktop at its first start
  ; would point at nothing once the program is gone.
  Push $0
  StrCpy $0 $MultiUser.InstallMode
  SetShellVarContext current
  Delete "$DESKTOP\${APP_NAME}.lnk"
  ${If} $0 == "AllUsers"
    SetShellVarContext all
  ${EndIf}
  Pop $0

  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegKey SHCTX "${SETTINGS_KEY}"
SectionEnd
