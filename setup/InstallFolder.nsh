; The install folder: whether a registry value names a file in it, and
; whether a folder may be installed into. Included by ComGateway.nsi.

; "Named in this folder": whether a value found in the registry, a shortcut or
; a process names a file of this install. Another copy may live in a
; subfolder, or in a folder whose name begins like this one's and holds a
; blank, so the name is never cut at a blank it may hold:
; - a quoted value names what lies between its quotes, and after the
;   closing quote comes the end, a blank or a tab;
; - a plain path (PathInFolder) is compared whole: this folder, a
;   backslash, then one file name;
; - an unquoted command line (CommandInFolder: the sign-in entry,
;   LocalServer32) must begin with one of this install's two programs,
;   Zarnic_PRJ.exe or uninstall.exe, followed by the end, a blank or a tab.
; The folder counts in each of its forms ($INSTDIR as given, long, short), a
; program also by its own short form; case is ignored, as by Windows (StrCmp,
; and so ==, ignores case). Input $R1, result $R0 = 1 or 0; $R1 and $R3 to
; $R7 change.

; $R0 = 1 when $R1 is, whole, folder\<one name>.
!macro PATH_IN_FORM folder
  ${If} $R0 == 0
  ${AndIf} "${folder}" != ""
    StrLen $R3 "${folder}\"
    StrCpy $R4 $R1 $R3
    StrCpy $R5 $R1 "" $R3
    ${If} $R4 == "${folder}\"
    ${AndIf} $R5 != ""
      StrCpy $R0 1
      StrCpy $R6 0
      ${Do}
        StrCpy $R7 $R5 1 $R6
        ${If} $R7 == ""
          ${ExitDo}
        ${ElseIf} $R7 == "\"
        ${OrIf} $R7 == "/"
          StrCpy $R0 0
          ${ExitDo}
        ${EndIf}
        IntOp $R6 $R6 + 1
      ${Loop}
    ${EndIf}
  ${EndIf}
!macroend

; $R0 = 1 when $R1 begins with the program path, then the end, a blank or a tab.
!macro COMMAND_OF_PROGRAM program
  ${If} $R0 == 0
  ${AndIf} "${program}" != ""
    StrLen $R3 "${program}"
    StrCpy $R4 $R1 $R3
    StrCpy $R5 $R1 1 $R3
    ${If} $R4 == "${program}"
      ${If} $R5 == ""
      ${OrIf} $R5 == " "
      ${OrIf} $R5 == "$\t"
        StrCpy $R0 1
      ${EndIf}
    ${EndIf}
  ${EndIf}
!macroend

!macro COMMAND_IN_FORM folder
  ${If} "${folder}" != ""
    !insertmacro COMMAND_OF_PROGRAM "${folder}\Zarnic_PRJ.exe"
    !insertmacro COMMAND_OF_PROGRAM "${folder}\uninstall.exe"
  ${EndIf}
!macroend

!macro FOLDER_FUNCTIONS un
; The install folder's forms, and its programs' short forms: $FolderLong,
; $FolderShort, $ProgramShort, $UninstallerShort; each is empty while what
; it names does not exist.
Function ${un}ComputeFolderForms
  StrCpy $FolderLong ""
  StrCpy $FolderShort ""
  StrCpy $ProgramShort ""
  StrCpy $UninstallerShort ""
  System::Call 'kernel32::GetLongPathNameW(w "$INSTDIR", w .R1, i ${NSIS_MAX_STRLEN}) i .R2'
  ${If} $R2 <> 0
    StrCpy $FolderLong $R1
  ${EndIf}
  System::Call 'kernel32::GetShortPathNameW(w "$INSTDIR", w .R1, i ${NSIS_MAX_STRLEN}) i .R2'
  ${If} $R2 <> 0
    StrCpy $FolderShort $R1
  ${EndIf}
  System::Call 'kernel32::GetShortPathNameW(w "$INSTDIR\Zarnic_PRJ.exe", w .R1, i ${NSIS_MAX_STRLEN}) i .R2'
  ${If} $R2 <> 0
    StrCpy $ProgramShort $R1
  ${EndIf}
  System::Call 'kernel32::GetShortPathNameW(w "$INSTDIR\uninstall.exe", w .R1, i ${NSIS_MAX_STRLEN}) i .R2'
  ${If} $R2 <> 0
    StrCpy $UninstallerShort $R1
  ${EndIf}
FunctionEnd

; A value in quotes: $R1 = what lies between them, or $R0 = -1 when the
; quote is not closed, or is closed by something other than the end, a
; blank or a tab.
Function ${un}UnquoteValue
  StrCpy $R3 $R1 1
  ${If} $R3 != '"'
    Return
  ${EndIf}
  StrCpy $R1 $R1 "" 1
  StrCpy $R6 0
  ${Do}
    StrCpy $R7 $R1 1 $R6
    ${If} $R7 == ""
      StrCpy $R0 -1
      Return
    ${ElseIf} $R7 == '"'
      ${ExitDo}
    ${EndIf}
    IntOp $R6 $R6 + 1
  ${Loop}
  IntOp $R3 $R6 + 1
  StrCpy $R5 $R1 1 $R3
  StrCpy $R1 $R1 $R6
  ${If} $R5 != ""
  ${AndIf} $R5 != " "
  ${AndIf} $R5 != "$\t"
    StrCpy $R0 -1
  ${EndIf}
FunctionEnd

; A path: $R1 (quoted or not) is a file directly in the install folder.
Function ${un}PathInFolder
  StrCpy $R0 0
  Call ${un}UnquoteValue
  ${If} $R0 == -1
    StrCpy $R0 0
    Return
  ${EndIf}
  !insertmacro PATH_IN_FORM $INSTDIR
  !insertmacro PATH_IN_FORM $FolderLong
  !insertmacro PATH_IN_FORM $FolderShort
FunctionEnd

; A command line: $R1 starts one of this install's programs.
Function ${un}CommandInFolder
  StrCpy $R0 0
  StrCpy $R3 $R1 1
  ${If} $R3 == '"'
    Call ${un}PathInFolder
    Return
  ${EndIf}
  !insertmacro COMMAND_IN_FORM $INSTDIR
  !insertmacro COMMAND_IN_FORM $FolderLong
  !insertmacro COMMAND_IN_FORM $FolderShort
  !insertmacro COMMAND_OF_PROGRAM $ProgramShort
  !insertmacro COMMAND_OF_PROGRAM $UninstallerShort
FunctionEnd
!macroend
!insertmacro FOLDER_FUNCTIONS ""
!insertmacro FOLDER_FUNCTIONS "un."

; Whether the folder path $R1 is the install folder: $R0 = 1 or 0.
Function un.IsThisFolder
  ${If} $R1 == ""
    StrCpy $R0 0
    Return
  ${EndIf}
  StrCpy $R1 "$R1\x"
  Call un.PathInFolder
FunctionEnd

; $R0 = "" when /D= was not given or names a usable folder, else the message.
; The installer itself drops a /D= it cannot use (quoted, relative) and
; would install into the default folder instead: somewhere the caller never
; asked for. The folder runs from the first " /D=" to the end of the
; command line, which $CMDLINE no longer holds.
Function CheckGivenFolder
  StrCpy $R0 ""
  System::Call 'kernel32::GetCommandLineW() w .R1'
  StrLen $R2 $R1
  ; After the program's own path (quoted, or up to the first blank).
  StrCpy $R3 1
  StrCpy $R5 $R1 1
  ${If} $R5 == '"'
    StrCpy $R7 '"'
  ${Else}
    StrCpy $R7 " "
  ${EndIf}
  ${DoWhile} $R3 < $R2
    StrCpy $R5 $R1 1 $R3
    ${If} $R5 == $R7
      ${ExitDo}
    ${EndIf}
    IntOp $R3 $R3 + 1
  ${Loop}
  ; The first "/D=" that starts an argument, or a quoted one (which the
  ; installer ignores altogether).
  StrCpy $R6 0
  ${DoWhile} $R3 < $R2
    StrCpy $R5 $R1 3 $R3
    ${If} $R5 S== "/D="
      IntOp $R7 $R3 - 1
      StrCpy $R5 $R1 1 $R7
      ${If} $R5 == " "
      ${OrIf} $R5 == '"'
        IntOp $R7 $R3 + 3
        StrCpy $R4 $R1 "" $R7
        ${If} $R5 == '"'
          StrCpy $R4 '"$R4'
        ${EndIf}
        StrCpy $R6 1
        ${ExitDo}
      ${EndIf}
    ${EndIf}
    IntOp $R3 $R3 + 1
  ${Loop}
  ${If} $R6 == 0
    Return
  ${EndIf}

  StrCpy $R6 1  ; usable
  ; No quotes anywhere.
  StrLen $R2 $R4
  StrCpy $R3 0
  ${DoWhile} $R3 < $R2
    StrCpy $R5 $R4 1 $R3
    ${If} $R5 == '"'
      StrCpy $R6 0
    ${EndIf}
    IntOp $R3 $R3 + 1
  ${Loop}
  ; Absolute: a drive and a backslash, or a network share.
  StrCpy $R5 $R4 2 1
  StrCpy $R7 $R4 2
  ${If} $R5 != ":\"
  ${AndIf} $R7 != "\\"
    StrCpy $R6 0
  ${EndIf}
  ; And taken as given (the installer drops a trailing backslash).
  StrCpy $R5 $R4
  ${DoWhile} $R5 != ""
    StrCpy $R7 $R5 1 -1
    ${If} $R7 != "\"
      ${ExitDo}
    ${EndIf}
    StrCpy $R5 $R5 -1
  ${Loop}
  ${If} $R5 != $INSTDIR
    StrCpy $R6 0
  ${EndIf}
  ${If} $R6 == 0
    StrCpy $R0 "The install folder given with /D= cannot be used:$\r$\n$R4$\r$\nGive a full path without quotes, last on the command line, as in$\r$\n/D=C:\Playtest\${PRODUCT}"
  ${EndIf}
FunctionEnd

; $R0 = "" when the install folder may be installed into, else the message:
; it must be missing, empty, or hold only what the gateway and this setup put
; there (an earlier install, or the data an uninstall kept), and files must
; be creatable in it.
Function CheckInstallFolder
  StrCpy $R0 ""
  Call FindForeignEntry
  ${If} $R1 != ""
    StrCpy $R0 "The folder$\r$\n$INSTDIR$\r$\nalready holds files that are not ${PRODUCT}'s (such as $R1). Choose an empty folder, or the folder of an earlier ${PRODUCT} install."
    Return
  ${EndIf}
  Call CheckFolderWritable
  ${If} $R1 != 1
    StrCpy $R0 "The folder$\r$\n$INSTDIR$\r$\ncannot be written. Choose a folder of your own, such as$\r$\n$LOCALAPPDATA\Programs\${PRODUCT}"
  ${EndIf}
FunctionEnd

; $R1 = the name of the first entry of the install folder that is not the
; gateway's, "" when there is none. The guide's name is the gateway's only
; beside the uninstaller: alone, a README.txt is the playtester's own.
Function FindForeignEntry
  StrCpy $R1 ""
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    Return
  ${EndIf}
  FindFirst $R2 $R3 "$INSTDIR\*.*"
  ${DoWhile} $R3 != ""
    StrCpy $R4 0
    ${If} $R3 == "."
    ${OrIf} $R3 == ".."
    ${OrIf} $R3 == "Zarnic_PRJ.exe"
    ${OrIf} $R3 == "zarnic-send.exe"
    ${OrIf} $R3 == "${TYPELIB_32}"
    ${OrIf} $R3 == "uninstall.exe"
    ${OrIf} $R3 == "${QUEUE}"
    ${OrIf} $R3 == "${QUEUE}.rejected"
    ${OrIf} $R3 == "${QUEUE}.tmp"
    ${OrIf} $R3 == "${QUEUE}.lock"
    ${OrIf} $R3 == "${SETTINGS}"
    ${OrIf} $R3 == "${LAST_ANSWER}"
    ${OrIf} $R3 == "LastAnswer"
    ${OrIf} $R3 == "${KEPT_NOTE}"
      StrCpy $R4 1
    ${ElseIf} $R3 == "README.txt"
      ${If} ${FileExists} "$INSTDIR\uninstall.exe"
        StrCpy $R4 1
      ${EndIf}
    ${ElseIf} $R3 == "x86"
      Call X86FolderIsOurs
    ${ElseIf} ${FileExists} "$INSTDIR\$R3\uninstall.exe"
    ${AndIf} ${FileExists} "$INSTDIR\$R3\Zarnic_PRJ.exe"
      ; Another install of the gateway, nested in this folder: this setup
      ; and its uninstaller never touch it, and an upgrade must not be
      ; refused for it.
      StrCpy $R4 1
    ${EndIf}
    ${If} $R4 == 0
      StrCpy $R1 $R3
      ${ExitDo}
    ${EndIf}
    FindNext $R2 $R3
  ${Loop}
  FindClose $R2
FunctionEnd

; $R4 = 1 when $INSTDIR\x86 is a folder holding nothing but zarnic-send.exe.
Function X86FolderIsOurs
  StrCpy $R4 0
  ${IfNot} ${FileExists} "$INSTDIR\x86\*.*"
    Return
  ${EndIf}
  StrCpy $R4 1
  FindFirst $R5 $R6 "$INSTDIR\x86\*.*"
  ${DoWhile} $R6 != ""
    ${If} $R6 != "."
    ${AndIf} $R6 != ".."
    ${AndIf} $R6 != "zarnic-send.exe"
      StrCpy $R4 0
    ${EndIf}
    FindNext $R5 $R6
  ${Loop}
  FindClose $R5
FunctionEnd

; $R1 = 1 when a file can be created in the install folder. The folders the
; test has to make are removed again: nothing stays behind until the
; install proper.
Function CheckFolderWritable
  StrCpy $R2 $INSTDIR
  StrCpy $R3 0
  ${DoUntil} ${FileExists} "$R2\*.*"
    ${GetParent} $R2 $R4
    ${If} $R4 == ""
      ${ExitDo}
    ${EndIf}
    StrCpy $R2 $R4
    IntOp $R3 $R3 + 1
  ${Loop}
  ClearErrors
  CreateDirectory "$INSTDIR"
  FileOpen $R5 "$INSTDIR\~${PRODUCT} setup write test.tmp" w
  ${If} ${Errors}
    StrCpy $R1 0
  ${Else}
    FileClose $R5
    Delete "$INSTDIR\~${PRODUCT} setup write test.tmp"
    StrCpy $R1 1
  ${EndIf}
  StrCpy $R2 $INSTDIR
  ${DoWhile} $R3 > 0
    RMDir $R2
    ${GetParent} $R2 $R2
    IntOp $R3 $R3 - 1
  ${Loop}
FunctionEnd
