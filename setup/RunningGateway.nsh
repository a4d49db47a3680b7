; Ends a running gateway of this install and waits for it, so no program
; file is replaced or removed under a running process. A gateway's message
; loop ends at once on a quit message, as when COM lets an automation copy
; go; its queue is on disk after every operation, so nothing is lost. A
; gateway started from another folder is another copy's and goes on
; running. When ours still runs after ten seconds, the setup says so and
; stops. Included by ComGateway.nsi.
!macro RUNNING_GATEWAY_FUNCTIONS un
; $R0 = 1 when the main window $R8 belongs to a gateway of this install.
Function ${un}IsGatewayOfThisFolder
  StrCpy $R0 0
  System::Call 'user32::GetWindowThreadProcessId(p $R8, *i .R1) i .R2'
  ; PROCESS_QUERY_LIMITED_INFORMATION: only to read its program file.
  System::Call 'kernel32::OpenProcess(i 0x00001000, i 0, i $R1) p .R3'
  ${If} $R3 != 0
    System::Call 'kernel32::QueryFullProcessImageNameW(p $R3, i 0, w .R1, *i ${NSIS_MAX_STRLEN}) i .R4'
    System::Call 'kernel32::CloseHandle(p $R3)'
    ${If} $R4 <> 0
      Call ${un}PathInFolder
    ${EndIf}
  ${EndIf}
FunctionEnd

Function ${un}CloseRunningGateway
  StrCpy $R9 0
  ${Do}
    ; Every main window: ours, or only another copy's.
    StrCpy $R8 0
    StrCpy $9 0
    ${Do}
      FindWindow $R8 "TfrmConfig" "" 0 $R8
      ${If} $R8 = 0
        ${ExitDo}
      ${EndIf}
      StrCpy $9 1
      Call ${un}IsGatewayOfThisFolder
      ${If} $R0 == 1
        ${ExitDo}
      ${EndIf}
    ${Loop}
    ${If} $R8 <> 0
      System::Call 'user32::GetWindowThreadProcessId(p $R8, *i .R1) i .R2'
      ; SYNCHRONIZE: only to wait for the end.
      System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i $R1) p .R3'
      DetailPrint "Closing the running ${PRODUCT} (process $R1)"
      System::Call 'user32::PostThreadMessageW(i $R2, i 0x0012, p 0, p 0)'
      ${If} $R3 != 0
        System::Call 'kernel32::WaitForSingleObject(p $R3, i 10000) i .R4'
        System::Call 'kernel32::CloseHandle(p $R3)'
      ${EndIf}
    ${ElseIf} $9 == 1
      Return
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
!insertmacro RUNNING_GATEWAY_FUNCTIONS ""
!insertmacro RUNNING_GATEWAY_FUNCTIONS "un."
