; Runs the setup's rule for "named in this folder" (setup/InstallFolder.nsh)
; over the shared table of cases, under Wine, where the paths' short forms
; exist: tests/setup/named-in-folder-check builds and runs it.
;   makensis -DROOT=<Windows folder> -DCASES=<generated .nsh>
;            -DRESULTS=<Windows file> -DOUTFILE=<exe> named-in-folder.nsi
; CASES holds MAKE_FOLDER, MAKE_FILE and CASE lines; RESULTS gets one line
; per CASE: 1 or 0.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SilentInstall silent
OutFile "${OUTFILE}"

!include LogicLib.nsh
!include FileFunc.nsh

; What InstallFolder.nsh's folder checks name.
!define PRODUCT "COM Gateway"
!define TYPELIB_32 "Zarnic_PRJ32.tlb"
!define QUEUE "Zarnic_PRJ.qfi"
!define SETTINGS "Zarnic_PRJ.ini"
!define KEPT_NOTE "Unsent reports kept.txt"
!define LAST_ANSWER "Playtester1_HLClient_Entry.ASP"
Var FolderLong
Var FolderShort
Var ProgramShort
Var UninstallerShort
!include "${__FILEDIR__}/../../setup/InstallFolder.nsh"

Var Results

; An install folder with its two programs.
!macro MAKE_FOLDER folder
  CreateDirectory "${ROOT}\${folder}"
  !insertmacro MAKE_FILE "${folder}\Zarnic_PRJ.exe"
  !insertmacro MAKE_FILE "${folder}\uninstall.exe"
!macroend

; An empty file, unless something of that name is there.
!macro MAKE_FILE name
  ${IfNot} ${FileExists} "${ROOT}\${name}"
    ${GetParent} "${ROOT}\${name}" $R9
    CreateDirectory $R9
    FileOpen $R8 "${ROOT}\${name}" w
    FileClose $R8
  ${EndIf}
!macroend

; value = before, the short form of the root's short_of (when given), after.
!macro CASE kind folder before short_of after
  StrCpy $INSTDIR "${ROOT}\${folder}"
  Call ComputeFolderForms
  StrCpy $R2 ""
  !if `${short_of}` != ``
    System::Call 'kernel32::GetShortPathNameW(w "${ROOT}\${short_of}", w .R1, i ${NSIS_MAX_STRLEN}) i .R2'
    StrCpy $R2 $R1
  !endif
  StrCpy $R1 `${before}$R2${after}`
  !if ${kind} == command
    Call CommandInFolder
  !else
    Call PathInFolder
  !endif
  FileWrite $Results "$R0$\r$\n"
!macroend

Section
  CreateDirectory "${ROOT}"
  FileOpen $Results "${RESULTS}" w
  !include "${CASES}"
  FileClose $Results
SectionEnd
