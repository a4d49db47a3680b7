; The install folder: whether a registry value names a file in it, and
; whether a folder may be installed into. Included by ComGateway.nsi.

; Whether the registry value $R1 (a path, or a command line whose first
; token is one, quoted or not) names a file directly in the install folder,
; in any form of the folder: $R0 = 1 or 0. Changes $R1 and $R3 to $R7.
!macro NAMED_IN_FOLDER folder
  ${If} $R0 == 0
  ${AndIf} "${folder}" != ""
    StrLen $R3 "${folder}\"
    StrCpy $R4 $R1 $R3
    ; StrCmp, and so ==, ignores case, as Windows paths do.
    ${If} $R4 == "${folder}\"
      ; The rest: a file name, then a quote, a blank or nothing.
      StrCpy $R5 $R1 "" $R3
      StrCpy $R6 0
      ${Do}
        StrCpy $R7 $R5 1 $R6
        ${If} $R7 == ""
        ${OrIf} $R7 == '"'
        ${OrIf} $R7 == " "
        ${OrIf} $R7 == "$\t"
          ${ExitDo}
        ${EndIf}
        ${If} $R7 == "\"
        ${OrIf} $R7 == "/"
          StrCpy $R6 -1
          ${ExitDo}
        ${EndIf}
        IntOp $R6 $R6 + 1
      ${Loop}
      ${If} $R6 > 0
        StrCpy $R0 1
      ${EndIf}
    ${EndIf}
  ${EndIf}
!macroend

!macro FOLDER_FUNCTIONS un
; $FolderLong and $FolderShort from $INSTDIR; empty while it does not exist.
Function ${un}ComputeFolderForms
  StrCpy $FolderLong ""
  StrCpy $FolderShort ""
  System::Call 'kernel32::GetLongPathNameW(w "$INSTDIR", w .R1, i ${NSIS_MAX_STRLEN}) i .R2'
  ${If} $R2 <> 0
    StrCpy $FolderLong $R1
  ${EndIf}
  System::Call 'kernel32::GetShortPathNameW(w "$INSTDIR", w .R1, i ${NSIS_MAX_STRLEN}) i .R2'
  ${If} $R2 <> 0
    StrCpy $FolderShort $R1
  ${EndIf}
FunctionEnd

Function ${un}NamesFileInFolder
  StrCpy $R0 0
  StrCpy $R3 $R1 1
  ${If} $R3 == '"'
    StrCpy $R1 $R1 "" 1
  ${EndIf}
  !insertmacro NAMED_IN_FOLDER $INSTDIR
  !insertmacro NAMED_IN_FOLDER $FolderLong
  !insertmacro NAMED_IN_FOLDER $FolderShort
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
  Call un.NamesFileInFolder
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
