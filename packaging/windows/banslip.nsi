; The Windows edition's installer (makensis, from scripts/build-windows.sh):
; per machine, under Program Files; the programs find their LOGs folder and
; their print journals' folder Copias beside themselves, and every user of
; the workstation may write in both; an uninstaller that leaves the logs and
; any journal not yet handed in, and names those first (banslip_handin.exe).
; /S installs silently, for a site's rollout.
;   makensis -DVERSION=1.0.0 -DSOURCE=<portable folder> -DOUTFILE=<setup.exe> banslip.nsi
; A 64-bit installer for 64-bit programs: it needs no 32-bit layer of Windows.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "x64.nsh"

Name "Imprime Bloqueto ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Banslip"
RequestExecutionLevel admin
ShowInstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Banslip"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Imprime Bloqueto"
  SetOutPath "$INSTDIR"
  File /r "${SOURCE}/*.*"
  CreateDirectory "$INSTDIR\LOGs"
  ; Program Files lets only administrators write: the users who print get
  ; the right to add and change files in the log folder (the group Users, by
  ; its well-known SID, whatever the language of the system).
  nsExec::ExecToLog 'icacls "$INSTDIR\LOGs" /grant *S-1-5-32-545:(OI)(CI)M'
  Pop $0
  ; Each job through a Windows printer keeps its slips in a journal here
  ; until the printer's side holds them, whoever prints; and any of them may
  ; hand in a journal another user's run left behind.
  CreateDirectory "$INSTDIR\Copias"
  nsExec::ExecToLog 'icacls "$INSTDIR\Copias" /grant *S-1-5-32-545:(OI)(CI)M'
  Pop $0
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Imprime Bloqueto"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Banslip"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
  ; A journal left in Copias holds the slips of bills already marked as
  ; printed, which nothing prints once the programs are gone: the operator
  ; sees which and chooses. Nothing here removes one; a silent uninstall goes
  ; on, the journals kept.
  IfFileExists "$INSTDIR\banslip_handin.exe" 0 pending_done
  nsExec::ExecToStack '"$INSTDIR\banslip_handin.exe"'
  Pop $0
  Pop $1
  StrCmp $0 "5" 0 pending_done
  ; nsExec read the tool's UTF-8 as the ANSI code page: back to those bytes,
  ; then read as what they are. (A list longer than a string here is cut;
  ; banslip_handin.exe in the Command Prompt shows it whole.)
  System::Alloc ${NSIS_MAX_STRLEN}
  Pop $2
  System::Call 'kernel32::WideCharToMultiByte(i 0, i 0, w r1, i -1, p r2, i ${NSIS_MAX_STRLEN}, p 0, p 0) i .r3'
  IntCmp $3 0 pending_shown
  System::Call 'kernel32::MultiByteToWideChar(i 65001, i 0, p r2, i -1, w .r4, i ${NSIS_MAX_STRLEN}) i .r3'
  IntCmp $3 0 pending_shown
  StrCpy $1 $4
  pending_shown:
  System::Free $2
  MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 \
    "$1$\r$\nAs duplicatas destes bloquetos já estão marcadas como impressas, e os arquivos ficam em $INSTDIR\Copias: entregue-os antes (banslip_handin.exe ARQUIVO no Prompt de Comando), ou guarde-os.$\r$\n$\r$\nDesinstalar mesmo assim?" \
    /SD IDYES IDYES pending_done
  Abort
  pending_done:
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\banslip*.exe"
  Delete "$INSTDIR\banslip-postgres.dll"
  Delete "$INSTDIR\libpq.dll"
  Delete "$INSTDIR\libssl-3-x64.dll"
  Delete "$INSTDIR\libcrypto-3-x64.dll"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\exemplo.ini"
  Delete "$INSTDIR\LOGs\LEIA-ME.txt"
  Delete "$INSTDIR\Copias\LEIA-ME.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; The log is the site's record of what was printed and marked: it stays
  ; when it holds anything.
  RMDir "$INSTDIR\LOGs"
  ; A journal left there holds slips of bills already marked as printed.
  RMDir "$INSTDIR\Copias"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
