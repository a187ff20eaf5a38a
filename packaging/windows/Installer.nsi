; The per-user installer of the Windows package (scripts/package-windows.sh builds it with
; makensis from the staged package). No administrator: files go to the user's
; %LOCALAPPDATA%\Programs\uKvxCoreLib, both camera filters are registered for this user alone
; (regsvr32 /i:user /n; the 64-bit one where Windows is 64-bit), and the uninstaller, listed in
; the user's "Apps", unregisters them and removes everything it installed.
;   makensis -DVERSION=1.0.0 -DSTAGE=<staged package> -DOUTFILE=<setup.exe> Installer.nsi
; Silent: setup.exe /S [/D=folder]   Uninstall.exe /S
Unicode true
RequestExecutionLevel user
SetCompressor /SOLID lzma
!include LogicLib.nsh
!include x64.nsh

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\uKvxCoreLib"
Name "uKvxCoreLib ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\uKvxCoreLib"
ShowInstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; regsvr32 of this bitness on a filter: $0 is its exit code.
!macro Regsvr32 OPTIONS FILE
  ExecWait '"$SYSDIR\regsvr32.exe" ${OPTIONS} "${FILE}"' $0
!macroend

Section "uKvxCoreLib"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKCU "${KEY}" "DisplayName" "uKvxCoreLib ${VERSION} (Pellucam Virtual Camera)"
  WriteRegStr HKCU "${KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${KEY}" "NoRepair" 1
  !insertmacro Regsvr32 "/s /n /i:user" "$INSTDIR\bin\PellucamFilter.dll"
  ${If} $0 != 0
    Abort "The 32-bit camera filter could not be registered (regsvr32 answered $0)."
  ${EndIf}
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    !insertmacro Regsvr32 "/s /n /i:user" "$INSTDIR\bin\PellucamFilter64.dll"
    ${EnableX64FSRedirection}
    ${If} $0 != 0
      Abort "The 64-bit camera filter could not be registered (regsvr32 answered $0)."
    ${EndIf}
  ${EndIf}
SectionEnd

Section "Uninstall"
  !insertmacro Regsvr32 "/u /s /n /i:user" "$INSTDIR\bin\PellucamFilter.dll"
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    !insertmacro Regsvr32 "/u /s /n /i:user" "$INSTDIR\bin\PellucamFilter64.dll"
    ${EnableX64FSRedirection}
  ${EndIf}
  RMDir /r "$INSTDIR\bin"
  RMDir /r "$INSTDIR\lib"
  RMDir /r "$INSTDIR\include"
  RMDir /r "$INSTDIR\examples"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENSE*"
  Delete "$INSTDIR\COPYING"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${KEY}"
SectionEnd
