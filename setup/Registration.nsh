; The registration beside the program's own /RegServer: the 32-bit view's
; entries on install, and on uninstall everything of this install's that
; the program's /UnregServer leaves. Included by ComGateway.nsi.
;
; The type library key is one for both registry views (Windows 7 and later,
; and Wine): the 32-bit client's entry (win32) lies beside the program's
; (win64) and names the library built for 32-bit Windows, as the documented
; layout TypeLib\{LIBID}\<major.minor>\<lcid>\<platform> asks.

; $0: the registered server command line.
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
  WriteRegStr ${root} "Software\Classes\TypeLib\${LIBID}\1.0\409\win32" "" "$INSTDIR\${TYPELIB_32}"
  ; Wine's marshaller looks only under the neutral locale; Windows ignores it.
  WriteRegStr ${root} "Software\Classes\TypeLib\${LIBID}\1.0\0\win32" "" "$INSTDIR\${TYPELIB_32}"
!macroend

; The 32-bit view's class, interface and type library entries, in the same
; classes (machine-wide or the user's) where /RegServer put the 64-bit ones
; for this install.
Function Register32BitView
  ; The program now exists, and so its short form.
  Call ComputeFolderForms
  SetRegView 64
  ReadRegStr $R1 HKCU "Software\Classes\CLSID\${CLSID}\LocalServer32" ""
  StrCpy $0 $R1
  Call CommandInFolder
  ${If} $R0 == 1
    StrCpy $2 "HKCU"
  ${Else}
    ReadRegStr $0 HKLM "Software\Classes\CLSID\${CLSID}\LocalServer32" ""
    StrCpy $2 "HKLM"
  ${EndIf}
  SetRegView 32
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

; The class and its ProgID in one root and view, while the class's server
; is a program in this folder.
!macro REMOVE_CLASS_OF_THIS_INSTALL root view
  SetRegView ${view}
  ReadRegStr $R1 ${root} "Software\Classes\CLSID\${CLSID}\LocalServer32" ""
  Call un.CommandInFolder
  ${If} $R0 == 1
    DeleteRegKey ${root} "Software\Classes\CLSID\${CLSID}"
    DeleteRegKey ${root} "Software\Classes\${PROGID}"
  ${EndIf}
  SetRegView 64
!macroend

; One type library entry (lcid\platform) in the current view, while it names
; a file in this folder; $R8 = 1 once one is removed.
!macro REMOVE_TYPELIB_ENTRY root path
  ReadRegStr $R1 ${root} "Software\Classes\TypeLib\${LIBID}\1.0\${path}" ""
  Call un.PathInFolder
  ${If} $R0 == 1
    DeleteRegKey ${root} "Software\Classes\TypeLib\${LIBID}\1.0\${path}"
    StrCpy $R8 1
  ${EndIf}
!macroend

; The type library entries of this install in one root and view; the
; library's version key once no locale's entry is left in it.
!macro REMOVE_TYPELIB_ENTRIES root view
  SetRegView ${view}
  !insertmacro REMOVE_TYPELIB_ENTRY ${root} "409\win32"
  !insertmacro REMOVE_TYPELIB_ENTRY ${root} "409\win64"
  !insertmacro REMOVE_TYPELIB_ENTRY ${root} "0\win32"
  !insertmacro REMOVE_TYPELIB_ENTRY ${root} "0\win64"
  DeleteRegKey /ifempty ${root} "Software\Classes\TypeLib\${LIBID}\1.0\409"
  DeleteRegKey /ifempty ${root} "Software\Classes\TypeLib\${LIBID}\1.0\0"
  ${If} $R8 == 1
    ; Left: any subkey but FLAGS and HELPDIR is another locale's entries.
    StrCpy $R2 0
    StrCpy $R9 0
    ${Do}
      EnumRegKey $R1 ${root} "Software\Classes\TypeLib\${LIBID}\1.0" $R9
      ${If} $R1 == ""
        ${ExitDo}
      ${EndIf}
      ${If} $R1 != "FLAGS"
      ${AndIf} $R1 != "HELPDIR"
        StrCpy $R2 1
      ${EndIf}
      IntOp $R9 $R9 + 1
    ${Loop}
    ${If} $R2 == 0
      DeleteRegKey ${root} "Software\Classes\TypeLib\${LIBID}\1.0"
      DeleteRegKey /ifempty ${root} "Software\Classes\TypeLib\${LIBID}"
    ${EndIf}
  ${EndIf}
  SetRegView 64
!macroend

; IZarnic's interface key of one view, once this uninstall has removed the
; type library it refers to from the root: without it, it serves no copy.
!macro REMOVE_INTERFACE_WITHOUT_TYPELIB root view
  SetRegView ${view}
  ${If} $R8 == 1
    ClearErrors
    EnumRegKey $R1 ${root} "Software\Classes\TypeLib\${LIBID}\1.0" 0
    ${If} ${Errors}
      DeleteRegKey ${root} "Software\Classes\Interface\${IID}"
    ${EndIf}
  ${EndIf}
  SetRegView 64
!macroend

!macro REMOVE_TYPELIB_OF_THIS_INSTALL root
  StrCpy $R8 0
  !insertmacro REMOVE_TYPELIB_ENTRIES ${root} 64
  !insertmacro REMOVE_TYPELIB_ENTRIES ${root} 32
  !insertmacro REMOVE_INTERFACE_WITHOUT_TYPELIB ${root} 64
  !insertmacro REMOVE_INTERFACE_WITHOUT_TYPELIB ${root} 32
!macroend

; First the program's own unregistration (the 64-bit view, what names the
; program), then whatever of this install is left in both roots and views.
Function un.RemoveRegistration
  ExecWait '"$INSTDIR\Zarnic_PRJ.exe" /UnregServer'
  !insertmacro REMOVE_CLASS_OF_THIS_INSTALL HKCU 64
  !insertmacro REMOVE_CLASS_OF_THIS_INSTALL HKLM 64
  !insertmacro REMOVE_CLASS_OF_THIS_INSTALL HKCU 32
  !insertmacro REMOVE_CLASS_OF_THIS_INSTALL HKLM 32
  !insertmacro REMOVE_TYPELIB_OF_THIS_INSTALL HKCU
  !insertmacro REMOVE_TYPELIB_OF_THIS_INSTALL HKLM
FunctionEnd

!define CLSID_SHELL_LINK "{00021401-0000-0000-C000-000000000046}"
!define IID_ISHELL_LINK_W "{000214F9-0000-0000-C000-000000000046}"
!define IID_IPERSIST_FILE "{0000010B-0000-0000-C000-000000000046}"

; Deletes the shortcut $R2 when its target is a file in this folder.
Function un.RemoveLinkIntoFolder
  ${IfNot} ${FileExists} $R2
    Return
  ${EndIf}
  StrCpy $R1 ""
  System::Call 'ole32::CoInitialize(p 0) i .r9'
  ; IShellLinkW (GetPath: slot 3) loaded through IPersistFile (Load: slot 5).
  System::Call 'ole32::CoCreateInstance(g "${CLSID_SHELL_LINK}", p 0, i 1, g "${IID_ISHELL_LINK_W}", *p .r7) i .r8'
  ${If} $8 == 0
    System::Call '$7->0(g "${IID_IPERSIST_FILE}", *p .r6) i .r8'
    ${If} $8 == 0
      System::Call '$6->5(w R2, i 0) i .r8'
      ${If} $8 == 0
        System::Call '$7->3(w .R1, i ${NSIS_MAX_STRLEN}, p 0, i 0) i .r8'
      ${EndIf}
      System::Call '$6->2()'
    ${EndIf}
    System::Call '$7->2()'
  ${EndIf}
  ${If} $9 == 0
  ${OrIf} $9 == 1
    System::Call 'ole32::CoUninitialize()'
  ${EndIf}
  Call un.PathInFolder
  ${If} $R0 == 1
    Delete $R2
  ${EndIf}
FunctionEnd
