; The COM Gateway's setup: a per-user install that needs no administrator
; rights, as per-user installers of everyday programs do.
;   makensis -DVERSION=<x.y.z> -DPROGRAMS64=<folder> [-DPROGRAMS32=<folder>]
;            -DGUIDE=<README.txt> -DOUTFILE=<setup.exe> [-DSIGN=<setup/sign>]
;            ComGateway.nsi
; PROGRAMS64 holds the x86_64 Zarnic_PRJ.exe and zarnic-send.exe and the
; type library built for 32-bit clients, Zarnic_PRJ32.tlb; PROGRAMS32, when
; given, the i686 zarnic-send.exe, installed as x86\zarnic-send.exe so a
; studio can try the road a 32-bit game takes. GUIDE is the playtester's
; guide, installed as README.txt. SIGN, when given, is the command that
; signs a program in place (setup/sign, with the studio's certificate named
; in its environment): it signs the uninstaller before it is stored in the
; setup, so the uninstaller an install writes is the signed one, and then
; the setup itself. The programs in PROGRAMS64 and PROGRAMS32 come signed.
;
; One server for both kinds of client: the gateway is an out-of-process COM
; server, so a 32-bit game and a 64-bit client talk to the same 64-bit
; program. COM only needs to find it from both registry views: the program's
; own /RegServer writes the 64-bit view (machine-wide when the account may,
; else the user's classes), and this setup writes the same class, interface
; and type library entries into the 32-bit view beside them, the type
; library entry naming the library built for 32-bit Windows.
;
; Several copies may live on one PC (another install, a portable copy):
; whatever this setup or its uninstaller changes or removes is decided by
; whether it names this install's folder, never by a name alone.
;
; Command line: /S silent, /D=<folder> (last, unquoted, absolute) the install
; folder, /NOAUTOSTART leaves the gateway out of the sign-in programs.
; Exit codes: 0 installed; 2 the COM server could not be registered; 3 a
; running gateway would not close; 4 the install folder cannot be used (a
; /D= that is quoted or not absolute, a folder that cannot be written, or
; one that holds files of its own).

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include x64.nsh

!define PRODUCT "COM Gateway"
!define PUBLISHER "Quorvane Technologies, Inc."
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ComGateway"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define CLSID "{4F9EC1D9-3FB6-11D4-BBB5-000000000000}"
!define IID "{4F9EC1D7-3FB6-11D4-BBB5-000000000000}"
!define LIBID "{4F9EC1D6-3FB6-11D4-BBB5-000000000000}"
!define PROGID "Zarnic_PRJ.Zarnic"
!define DESCRIPTION "Provide HTTP client functionality for Client DLL's."
; The system's type-library marshaller (IZarnic is oleautomation).
!define TYPELIB_MARSHALLER "{00020424-0000-0000-C000-000000000046}"
!define TYPELIB_32 "Zarnic_PRJ32.tlb"
!define QUEUE "Zarnic_PRJ.qfi"
!define SETTINGS "Zarnic_PRJ.ini"
!define KEPT_NOTE "Unsent reports kept.txt"
!define LAST_ANSWER "Playtester1_HLClient_Entry.ASP"
; The gateway's switch for a start the playtester did not ask for: no
; window, no game, only the reports.
!define QUIET_SWITCH "/Quiet"
!define EXIT_FOLDER_UNUSABLE 4

Name "${PRODUCT}"
OutFile "${OUTFILE}"
!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the earlier install is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
ComponentText "Start at sign-in: ${PRODUCT} starts quietly when you sign in to Windows and sends the reports left waiting, with no window and no game."

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) ${PUBLISHER}"

Page components
Page directory "" "" DirectoryLeave
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The install folder as a long and as a short path, and its programs' short
; paths: a registry value may name them in any of these forms.
Var FolderLong
Var FolderShort
Var ProgramShort
Var UninstallerShort

!include "InstallFolder.nsh"
!include "RunningGateway.nsh"
!include "Registration.nsh"

; out = the size of the file at path in bytes, 0 when it is missing.
!macro FILE_SIZE path out
  StrCpy ${out} 0
  ClearErrors
  FileOpen $8 "${path}" r
  ${IfNot} ${Errors}
    FileSeek $8 0 END ${out}
    FileClose $8
  ${EndIf}
!macroend

; $R0 = the installed files' size in KiB, for the uninstall entry: only what
; this setup put there, not the playtester's data or anything else.
Function InstalledSize
  StrCpy $R0 0
  !macro ADD_FILE_SIZE name
    !insertmacro FILE_SIZE "$INSTDIR\${name}" $R1
    IntOp $R0 $R0 + $R1
  !macroend
  !insertmacro ADD_FILE_SIZE "Zarnic_PRJ.exe"
  !insertmacro ADD_FILE_SIZE "zarnic-send.exe"
  !insertmacro ADD_FILE_SIZE "x86\zarnic-send.exe"
  !insertmacro ADD_FILE_SIZE "${TYPELIB_32}"
  !insertmacro ADD_FILE_SIZE "README.txt"
  !insertmacro ADD_FILE_SIZE "uninstall.exe"
  IntOp $R0 $R0 + 1023
  IntOp $R0 $R0 / 1024
FunctionEnd

Section "${PRODUCT} (required)" SecMain
  SectionIn RO
  Call ComputeFolderForms
  Call CloseRunningGateway
  ; Program files only: the queue, its set-aside entries and the settings
  ; beside them are the playtester's and stay as they are on an upgrade.
  SetOutPath "$INSTDIR"
  ClearErrors
  File "${PROGRAMS64}/Zarnic_PRJ.exe"
  File "${PROGRAMS64}/zarnic-send.exe"
  File "${PROGRAMS64}/${TYPELIB_32}"
  File "/oname=README.txt" "${GUIDE}"
!ifdef PROGRAMS32
  SetOutPath "$INSTDIR\x86"
  File "${PROGRAMS32}/zarnic-send.exe"
  SetOutPath "$INSTDIR"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "The program files could not be written into$\r$\n$INSTDIR" /SD IDOK
    SetErrorLevel ${EXIT_FOLDER_UNUSABLE}
    Quit
  ${EndIf}

  DetailPrint "Registering the COM server"
  ClearErrors
  ExecWait '"$INSTDIR\Zarnic_PRJ.exe" /RegServer' $0
  ${If} ${Errors}
  ${OrIf} $0 <> 0
    MessageBox MB_OK|MB_ICONSTOP "The COM server could not be registered (exit code $0). The game cannot reach ${PRODUCT}." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  Call Register32BitView

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  Call LinkTargetFolder
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$R1\Zarnic_PRJ.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$R1\uninstall.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Zarnic_PRJ.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  Call InstalledSize
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $R0
SectionEnd

; $R1 = the install folder as the Start-menu links name it: as it is, or in
; its short (8.3) form when the ANSI code page cannot write it. A link keeps
; its target in both forms, and Wine's shell starts the ANSI one, which
; would be another path; the short form is plain letters in either, and
; names the same folder on Windows.
Function LinkTargetFolder
  StrCpy $R1 "$INSTDIR"
  ; WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, ...): $1 = a character
  ; had to be replaced.
  System::Call 'kernel32::WideCharToMultiByte(i 0, i 0x400, w "$INSTDIR", i -1, p 0, i 0, p 0, *i 0 r1) i .r0'
  ${If} $1 != 0
    GetFullPathName /SHORT $2 "$INSTDIR"
    ${If} $2 != ""
      StrCpy $R1 $2
    ${EndIf}
  ${EndIf}
FunctionEnd

; Reports queued while the gateway was away are sent once it runs again.
Section "Start ${PRODUCT} at sign-in" SecAutostart
  WriteRegStr HKCU "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\Zarnic_PRJ.exe" ${QUIET_SWITCH}'
SectionEnd

; Without it, an earlier sign-in entry of this install goes; another
; install's stays.
Section "-Without start at sign-in"
  ${IfNot} ${SectionIsSelected} ${SecAutostart}
    ReadRegStr $R1 HKCU "${RUN_KEY}" "${PRODUCT}"
    Call CommandInFolder
    ${If} $R0 == 1
      DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
    ${EndIf}
  ${EndIf}
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  Call un.ComputeFolderForms
  Call un.CloseRunningGateway
  Call un.RemoveRegistration

  ; The Start-menu entries and the sign-in entry are one per user: they go
  ; only while they lead into this folder (another install may own them).
  StrCpy $R2 "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Call un.RemoveLinkIntoFolder
  StrCpy $R2 "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
  Call un.RemoveLinkIntoFolder
  RMDir "$SMPROGRAMS\${PRODUCT}"
  ReadRegStr $R1 HKCU "${RUN_KEY}" "${PRODUCT}"
  Call un.CommandInFolder
  ${If} $R0 == 1
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  ${EndIf}

  Delete "$INSTDIR\Zarnic_PRJ.exe"
  Delete "$INSTDIR\zarnic-send.exe"
  ; A subfolder that holds another copy of the gateway (installed there, or
  ; a portable one) is that copy's: nothing in it is this uninstaller's.
  StrCpy $R1 "$INSTDIR\x86"
  Call un.HoldsAnotherCopy
  ${If} $R0 == 0
    Delete "$INSTDIR\x86\zarnic-send.exe"
    RMDir "$INSTDIR\x86"
  ${EndIf}
  Delete "$INSTDIR\${TYPELIB_32}"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Left by an interrupted queue rewrite, the lock file that tells the running
  ; copy that owns the queue, and the last library answer (in its own folder;
  ; beside the program where earlier versions wrote it).
  Delete "$INSTDIR\${QUEUE}.tmp"
  Call un.DeleteLockFileNobodyHolds
  StrCpy $R1 "$INSTDIR\LastAnswer"
  Call un.HoldsAnotherCopy
  ${If} $R0 == 0
    RMDir /r "$INSTDIR\LastAnswer"
  ${EndIf}
  Delete "$INSTDIR\${LAST_ANSWER}"

  ; Reports that were never sent are never deleted: the queue (and with it
  ; the settings, so a reinstall here sends them as the same playtester)
  ; stays, and a note beside it says why.
  StrCpy $5 0
  !insertmacro FILE_SIZE "$INSTDIR\${QUEUE}" $6
  IntOp $5 $5 + $6
  !insertmacro FILE_SIZE "$INSTDIR\${QUEUE}.rejected" $6
  IntOp $5 $5 + $6
  ${If} $5 > 0
    FileOpen $7 "$INSTDIR\${KEPT_NOTE}" w
    FileWrite $7 "${PRODUCT} was uninstalled while its queue still held reports that were not sent.$\r$\n"
    FileWrite $7 "They are kept in ${QUEUE} (and set-aside ones in ${QUEUE}.rejected) in this folder.$\r$\n"
    FileWrite $7 "Install ${PRODUCT} into this folder again to send them, or hand the files to your studio.$\r$\n"
    FileClose $7
    DetailPrint "Unsent reports kept in $INSTDIR\${QUEUE}"
    MessageBox MB_OK|MB_ICONINFORMATION "The queue still holds reports that were not sent. They are kept in$\r$\n$INSTDIR\${QUEUE}$\r$\nInstall ${PRODUCT} into that folder again to send them." /SD IDOK
  ${Else}
    Delete "$INSTDIR\${QUEUE}"
    Delete "$INSTDIR\${QUEUE}.rejected"
    Delete "$INSTDIR\${SETTINGS}"
    Delete "$INSTDIR\${KEPT_NOTE}"
  ${EndIf}
  RMDir "$INSTDIR"

  ; The uninstall entry is one per user too: another install's stays.
  ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  Call un.IsThisFolder
  ${If} $R0 == 1
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
SectionEnd

; $R0 = 1 when the folder $R1 holds a copy of the gateway: its program, an
; uninstaller or a queue file.
Function un.HoldsAnotherCopy
  StrCpy $R0 0
  ${If} ${FileExists} "$R1\Zarnic_PRJ.exe"
  ${OrIf} ${FileExists} "$R1\uninstall.exe"
  ${OrIf} ${FileExists} "$R1\${QUEUE}"
    StrCpy $R0 1
  ${EndIf}
FunctionEnd

; The queue's lock file, only when no copy has it open: opened exclusively
; (no sharing at all), it is deleted as that handle closes. A copy that runs
; from this folder, for another Windows user too, keeps it open, so the
; exclusive open fails and the file stays: deleted under it, a later start
; could lock a new file of the same name while it still owns the queue.
Function un.DeleteLockFileNobodyHolds
  ; DELETE access, no sharing, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE.
  System::Call 'kernel32::CreateFileW(w "$INSTDIR\${QUEUE}.lock", i 0x10000, i 0, p 0, i 3, i 0x04000000, p 0) p .r0'
  ${If} $0 != -1
  ${AndIf} $0 != 0
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
FunctionEnd

Function .onInit
  SetRegView 64
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOAUTOSTART" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecAutostart}
  ${EndIf}
  ; A silent install has no page to choose another folder: a folder that
  ; cannot be used ends it here, before anything is written anywhere.
  Call CheckGivenFolder
  ${If} $R0 == ""
  ${AndIf} ${Silent}
    Call CheckInstallFolder
  ${EndIf}
  ${If} $R0 != ""
    MessageBox MB_OK|MB_ICONSTOP "$R0" /SD IDOK
    SetErrorLevel ${EXIT_FOLDER_UNUSABLE}
    Quit
  ${EndIf}
FunctionEnd

Function DirectoryLeave
  Call CheckInstallFolder
  ${If} $R0 != ""
    MessageBox MB_OK|MB_ICONSTOP "$R0"
    Abort
  ${EndIf}
FunctionEnd
