; The COM Gateway's setup: a per-user install that needs no administrator
; rights, as per-user installers of everyday programs do.
;   makensis -DVERSION=<x.y.z> -DPROGRAMS64=<folder> [-DPROGRAMS32=<folder>]
;            -DREADME=<README.md> -DOUTFILE=<setup.exe> ComGateway.nsi
; PROGRAMS64 holds the x86_64 Zarnic_PRJ.exe and zarnic-send.exe; PROGRAMS32,
; when given, the i686 zarnic-send.exe, installed as x86\zarnic-send.exe so a
; studio can try the road a 32-bit game takes.
;
; One server for both kinds of client: the gateway is an out-of-process COM
; server, so a 32-bit game and a 64-bit client talk to the same 64-bit
; program. COM only needs to find it from both registry views: the program's
; own /RegServer writes the 64-bit view (machine-wide when the account may,
; else the user's classes), and this setup writes the same class, interface
; and type library entries into the 32-bit view beside them.
;
; Command line: /S silent, /D=<folder> (last, unquoted) the install folder,
; /NOAUTOSTART leaves the gateway out of the sign-in programs.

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
!define QUEUE "Zarnic_PRJ.qfi"
!define SETTINGS "Zarnic_PRJ.ini"
!define KEPT_NOTE "Unsent reports kept.txt"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the earlier install is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) ${PUBLISHER}"

Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Ends every running gateway and waits for it, so no program file is
; replaced or removed under a running process. A gateway's message loop ends
; at once on a quit message, as when COM lets an automation copy go; its
; queue is on disk after every operation, so nothing is lost. When one still
; runs after ten seconds, the setup says so and stops.
!macro CLOSE_RUNNING_GATEWAY un
Function ${un}CloseRunningGateway
  StrCpy $R9 0
  ${Do}
    FindWindow $R0 "TfrmConfig"
    ${If} $R0 <> 0
      System::Call 'user32::GetWindowThreadProcessId(p $R0, *i .R1) i .R2'
      ; SYNCHRONIZE: only to wait for the end.
      System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i $R1) p .R3'
      DetailPrint "Closing the running ${PRODUCT} (process $R1)"
      System::Call 'user32::PostThreadMessageW(i $R2, i 0x0012, p 0, p 0)'
      ${If} $R3 != 0
        System::Call 'kernel32::WaitForSingleObject(p $R3, i 10000) i .R4'
        System::Call 'kernel32::CloseHandle(p $R3)'
      ${EndIf}
    ${Else}
      ; No main window (yet): a copy still starting holds the mutex.
      System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "COMGatewaySingleInstanceMutex") p .R3'
      ${If} $R3 == 0
        Return
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p $R3)'
      Sleep 500
    ${EndIf}
    IntOp $R9 $R9 + 1
  ${LoopUntil} $R9 >= 20
  MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is still running. Close it (File, Exit) and run this program again." /SD IDOK
  SetErrorLevel 3
  Quit
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_GATEWAY ""
!insertmacro CLOSE_RUNNING_GATEWAY "un."

!macro WRITE_32BIT_ENTRIES root
  WriteRegStr ${root} "Software\Classes\CLSID\${CLSID}" "" "${DESCRIPTION}"
  WriteRegStr ${root} "Software\Classes\CLSID\${CLSID}\LocalServer32" "" "$0"
  WriteRegStr ${root} "Software\Classes\CLSID\${CLSID}\LocalServer32" "ThreadingModel" "Free"
  WriteRegStr ${root} "Software\Classes\CLSID\${CLSID}\ProgID" "" "${PROGID}"
  WriteRegStr ${root} "Software\Classes\CLSID\${CLSID}\Version" "" "1.0"
  WriteRegStr ${root} "Software\Classes\CLSID\${CLSID}\Typelib" "" "${LIBID}"
  WriteRegStr ${root} "Software\Classes\${PROGID}" "" "${DESCRIPTION}"
  WriteRegStr ${root} "Software\Classes\${PROGID}\CLSID" "" "${CLSID}"
  WriteRegStr ${root} "Software\Classes\Interface\${IID}" "" "IZarnic"
  WriteRegStr ${root} "Software\Classes\Interface\${IID}\ProxyStubClsid" "" "${TYPELIB_MARSHALLER}"
  WriteRegStr ${root} "Software\Classes\Interface\${IID}\ProxyStubClsid32" "" "${TYPELIB_MARSHALLER}"
  WriteRegStr ${root} "Software\Classes\Interface\${IID}\TypeLib" "" "${LIBID}"
  WriteRegStr ${root} "Software\Classes\Interface\${IID}\TypeLib" "Version" "1.0"
  WriteRegStr ${root} "Software\Classes\TypeLib\${LIBID}\1.0" "" "Zarnic_PRJ Library"
  WriteRegStr ${root} "Software\Classes\TypeLib\${LIBID}\1.0\FLAGS" "" "0"
  WriteRegStr ${root} "Software\Classes\TypeLib\${LIBID}\1.0\HELPDIR" "" "$INSTDIR\"
  WriteRegStr ${root} "Software\Classes\TypeLib\${LIBID}\1.0\409\win32" "" "$INSTDIR\Zarnic_PRJ.exe"
  ; Wine's marshaller looks only under the neutral locale; Windows ignores it.
  WriteRegStr ${root} "Software\Classes\TypeLib\${LIBID}\1.0\0\win32" "" "$INSTDIR\Zarnic_PRJ.exe"
!macroend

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

; The 32-bit view's class, interface and type library entries, in the same
; classes (machine-wide or the user's) where /RegServer put the 64-bit ones.
; $0: the registered server command line.
Function Register32BitView
  SetRegView 64
  ReadRegStr $1 HKCU "Software\Classes\CLSID\${CLSID}\LocalServer32" ""
  SetRegView 32
  ${If} $1 == ""
    StrCpy $2 "HKLM"
  ${Else}
    StrCpy $2 "HKCU"
  ${EndIf}
  ClearErrors
  ${If} $2 == "HKLM"
    !insertmacro WRITE_32BIT_ENTRIES HKLM
  ${EndIf}
  ${If} $2 == "HKCU"
  ${OrIf} ${Errors}
    ClearErrors
    !insertmacro WRITE_32BIT_ENTRIES HKCU
  ${EndIf}
  SetRegView 64
FunctionEnd


; The entries the program's registration leaves behind by design (type
; library, interface) and those this setup wrote, wherever they are, but
; only while they name this install: another copy's stay untouched.

; $3 = 1 when root's type library (in the current view) names this install.
!macro TYPELIB_IS_OURS root
  StrCpy $3 0
  !insertmacro TYPELIB_PATH_IS_OURS ${root} "409\win64"
  !insertmacro TYPELIB_PATH_IS_OURS ${root} "0\win64"
  !insertmacro TYPELIB_PATH_IS_OURS ${root} "409\win32"
  !insertmacro TYPELIB_PATH_IS_OURS ${root} "0\win32"
!macroend
!macro TYPELIB_PATH_IS_OURS root path
  ReadRegStr $1 ${root} "Software\Classes\TypeLib\${LIBID}\1.0\${path}" ""
  ${If} $1 == "$INSTDIR\Zarnic_PRJ.exe"
    StrCpy $3 1
  ${EndIf}
!macroend

; Class, ProgID and interface first: whether the interface is ours is read
; from the type library, which may be shared by both views.
!macro REMOVE_CLASS_OF_THIS_INSTALL root view
  SetRegView ${view}
  ReadRegStr $1 ${root} "Software\Classes\CLSID\${CLSID}\LocalServer32" ""
  StrCpy $2 $1 -12 ; without " /Automation"
  ${If} $2 == $0
    DeleteRegKey ${root} "Software\Classes\CLSID\${CLSID}"
    DeleteRegKey ${root} "Software\Classes\${PROGID}"
  ${EndIf}
  !insertmacro TYPELIB_IS_OURS ${root}
  ${If} $3 == 1
    DeleteRegKey ${root} "Software\Classes\Interface\${IID}"
  ${EndIf}
  SetRegView 64
!macroend
!macro REMOVE_TYPELIB_OF_THIS_INSTALL root view
  SetRegView ${view}
  !insertmacro TYPELIB_IS_OURS ${root}
  ${If} $3 == 1
    DeleteRegKey ${root} "Software\Classes\TypeLib\${LIBID}"
  ${EndIf}
  SetRegView 64
!macroend

; $0: the server path as the registration wrote it (short or quoted form).
Function un.RemoveRegistration
  ExecWait '"$INSTDIR\Zarnic_PRJ.exe" /UnregServer'
  !insertmacro REMOVE_CLASS_OF_THIS_INSTALL HKCU 64
  !insertmacro REMOVE_CLASS_OF_THIS_INSTALL HKLM 64
  !insertmacro REMOVE_CLASS_OF_THIS_INSTALL HKCU 32
  !insertmacro REMOVE_CLASS_OF_THIS_INSTALL HKLM 32
  !insertmacro REMOVE_TYPELIB_OF_THIS_INSTALL HKCU 64
  !insertmacro REMOVE_TYPELIB_OF_THIS_INSTALL HKLM 64
  !insertmacro REMOVE_TYPELIB_OF_THIS_INSTALL HKCU 32
  !insertmacro REMOVE_TYPELIB_OF_THIS_INSTALL HKLM 32
FunctionEnd

Section "${PRODUCT} (required)" SecMain
  SectionIn RO
  Call CloseRunningGateway
  ; Program files only: the queue, its set-aside entries and the settings
  ; beside them are the playtester's and stay as they are on an upgrade.
  SetOutPath "$INSTDIR"
  File "${PROGRAMS64}/Zarnic_PRJ.exe"
  File "${PROGRAMS64}/zarnic-send.exe"
  File "/oname=README.txt" "${README}"
!ifdef PROGRAMS32
  SetOutPath "$INSTDIR\x86"
  File "${PROGRAMS32}/zarnic-send.exe"
  SetOutPath "$INSTDIR"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  DetailPrint "Registering the COM server"
  ClearErrors
  ExecWait '"$INSTDIR\Zarnic_PRJ.exe" /RegServer' $0
  ${If} ${Errors}
  ${OrIf} $0 <> 0
    MessageBox MB_OK|MB_ICONSTOP "The COM server could not be registered (exit code $0). The game cannot reach ${PRODUCT}." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  SetRegView 64
  ReadRegStr $0 HKCU "Software\Classes\CLSID\${CLSID}\LocalServer32" ""
  ${If} $0 == ""
    ReadRegStr $0 HKLM "Software\Classes\CLSID\${CLSID}\LocalServer32" ""
  ${EndIf}
  Call Register32BitView

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\Zarnic_PRJ.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Zarnic_PRJ.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $1
SectionEnd

; Reports queued while the gateway was away are sent once it runs again.
Section "Start ${PRODUCT} at sign-in" SecAutostart
  WriteRegStr HKCU "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\Zarnic_PRJ.exe"'
SectionEnd

Section "-Without start at sign-in"
  ${IfNot} ${SectionIsSelected} ${SecAutostart}
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  ${EndIf}
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  Call un.CloseRunningGateway
  ; The server command line's path, to know the entries of this install.
  ReadRegStr $0 HKCU "Software\Classes\CLSID\${CLSID}\LocalServer32" ""
  ${If} $0 == ""
    ReadRegStr $0 HKLM "Software\Classes\CLSID\${CLSID}\LocalServer32" ""
  ${EndIf}
  StrCpy $0 $0 -12
  Call un.RemoveRegistration

  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"

  Delete "$INSTDIR\Zarnic_PRJ.exe"
  Delete "$INSTDIR\zarnic-send.exe"
  Delete "$INSTDIR\x86\zarnic-send.exe"
  RMDir "$INSTDIR\x86"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Left by an interrupted queue rewrite, and the last library answer (in its
  ; own folder; beside the program where earlier versions wrote it).
  Delete "$INSTDIR\${QUEUE}.tmp"
  RMDir /r "$INSTDIR\LastAnswer"
  Delete "$INSTDIR\Playtester1_HLClient_Entry.ASP"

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
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Function .onInit
  SetRegView 64
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOAUTOSTART" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecAutostart}
  ${EndIf}
FunctionEnd
