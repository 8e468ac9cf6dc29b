; The Windows edition's installer (makensis, from scripts/build-windows.sh):
; both editions in one file, installing one: the 32-bit one, but where the
; machine has the 64-bit Access driver and not the 32-bit one (see
; ChooseEdition), or the one /EDICAO=32 or /EDICAO=64 names. Per machine,
; under Program Files; the programs find their LOGs folder and their print
; journals' folder Copias beside themselves, and every user of the
; workstation may write in both; an uninstaller that leaves the logs and any
; journal not yet handed in, and names those first (banslip_handin.exe).
; /S installs silently, for a site's rollout, choosing the same way.
;   makensis -DVERSION=1.0.0 -DSOURCE64=<64-bit portable folder> \
;            -DSOURCE32=<32-bit portable folder> -DOUTFILE=<setup.exe> banslip.nsi
; Its pages are in Brazilian Portuguese, whatever the system's language, as
; the programs' messages are; it carries the programs' icon and version.
; It makes a Banslip folder in every user's Start menu (the check, the
; alignment slip, the log folder, the guide) and an entry in the system's
; list of programs, which the uninstaller removes.
; A 32-bit installer, so that the one file runs on 32-bit Windows too.
Target x86-unicode
SetCompressor /SOLID lzma
!include "x64.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "MUI2.nsh"

Name "Imprime Bloqueto ${VERSION}"
OutFile "${OUTFILE}"
; One place whichever the edition, so that the ERP's path to the programs
; stays right when a site changes edition (another Office, another driver)
; and installs again.
InstallDir "$PROGRAMFILES64\Banslip"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
BrandingText "Imprime Bloqueto ${VERSION}"

!define MUI_ICON "${__FILEDIR__}/../../windows/resources/banslip.ico"
!define MUI_UNICON "${__FILEDIR__}/../../windows/resources/banslip.ico"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Banslip"
; In the common Programs menu (SetShellVarContext all): every user's.
!define MENU "$SMPROGRAMS\Banslip"
!define GUIDE "guia-de-instalacao.md"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

; What Explorer's Properties show of the installer itself.
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductName" "Imprime Bloqueto"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "CompanyName" "Banslip"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileDescription" "Instalação do Imprime Bloqueto"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "LegalCopyright" "© 2026-2027 Banslip"

Var Edition     ; "32" or "64", the programs installed
Var EditionWhy  ; why, as the installation's details say it

!define ACCESS_DRIVERS "SOFTWARE\ODBC\ODBCINST.INI\ODBC Drivers"
; The Access Database Engine's driver, which Office installs in its own width;
; Windows' own "Microsoft Access Driver (*.mdb)" exists in 32 bits only.
!define ACCESS_ENGINE "Microsoft Access Driver (*.mdb, *.accdb)"

; A program reaches only the ODBC drivers of its own width. The 64-bit
; edition where only a 64-bit Access engine is registered: it reads .mdb and
; .accdb files alike, which the 32-bit edition could not reach there. The
; 32-bit edition everywhere else: with a 32-bit engine (a 32-bit Office,
; whatever else is there), and with none, where Windows' own 32-bit driver
; is the one that reads .mdb files.
Function ChooseEdition
  StrCpy $Edition "32"
  StrCpy $EditionWhy "nenhum driver do Access (${ACCESS_ENGINE}) está registrado; o do Windows (*.mdb) é de 32 bits"
  ${IfNot} ${RunningX64}
    StrCpy $EditionWhy "o Windows é de 32 bits"
    Return
  ${EndIf}
  SetRegView 64
  ReadRegStr $0 HKLM "${ACCESS_DRIVERS}" "${ACCESS_ENGINE}"
  SetRegView 32
  ReadRegStr $1 HKLM "${ACCESS_DRIVERS}" "${ACCESS_ENGINE}"
  SetRegView 64
  ${If} $1 != ""
    StrCpy $EditionWhy "o driver do Access (${ACCESS_ENGINE}) de 32 bits está registrado"
  ${ElseIf} $0 != ""
    StrCpy $Edition "64"
    StrCpy $EditionWhy "só o driver do Access (${ACCESS_ENGINE}) de 64 bits está registrado"
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext all
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/EDICAO=" $R1
  ${If} ${Errors}
    Call ChooseEdition
  ${ElseIf} $R1 == "32"
  ${OrIf} $R1 == "64"
    StrCpy $Edition $R1
    StrCpy $EditionWhy "pedida na linha de comando (/EDICAO=$R1)"
  ${Else}
    MessageBox MB_OK|MB_ICONSTOP "/EDICAO= é 32 ou 64, não '$R1'." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  ${If} $Edition == "64"
  ${AndIfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "A edição de 64 bits não roda num Windows de 32 bits: instale a de 32 bits (/EDICAO=32)." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  SetRegView 64
FunctionEnd

Section "Imprime Bloqueto"
  DetailPrint "Edição de $Edition bits: $EditionWhy."
  SetOutPath "$INSTDIR"
  ; OpenSSL names its libraries by width, and only the 32-bit edition has
  ; the compiler's unwinder beside it: the other edition's, from an earlier
  ; installation, go.
  ${If} $Edition == "64"
    File /r "${SOURCE64}/*.*"
    Delete "$INSTDIR\libssl-3.dll"
    Delete "$INSTDIR\libcrypto-3.dll"
    Delete "$INSTDIR\libgcc_s_dw2-1.dll"
    Delete "$INSTDIR\libwinpthread-1.dll"
  ${Else}
    File /r "${SOURCE32}/*.*"
    Delete "$INSTDIR\libssl-3-x64.dll"
    Delete "$INSTDIR\libcrypto-3-x64.dll"
  ${EndIf}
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

  ; The tools take a command line: each shortcut opens the Command Prompt in
  ; the installation's folder with the tool's help, where the operator types
  ; the line. (The working folder of a shortcut is the current SetOutPath.)
  SetOutPath "$INSTDIR"
  CreateDirectory "${MENU}"
  CreateShortCut "${MENU}\Verificar a instalação.lnk" "$SYSDIR\cmd.exe" \
    '/k ""$INSTDIR\banslip_check.exe" --help"' "$INSTDIR\banslip_check.exe" 0 SW_SHOWNORMAL "" \
    "Confere tudo de que um banco precisa antes do primeiro trabalho"
  CreateShortCut "${MENU}\Bloqueto de alinhamento.lnk" "$SYSDIR\cmd.exe" \
    '/k ""$INSTDIR\banslip_align.exe" --help"' "$INSTDIR\banslip_align.exe" 0 SW_SHOWNORMAL "" \
    "Imprime um bloqueto de alinhamento do formulário de um banco"
  CreateShortCut "${MENU}\Pasta dos logs.lnk" "$INSTDIR\LOGs" "" "" 0 SW_SHOWNORMAL "" \
    "O que cada trabalho imprimiu e marcou"
  ; Notepad, which every Windows has: nothing opens a .md file by itself.
  CreateShortCut "${MENU}\Guia de instalação.lnk" "$WINDIR\notepad.exe" '"$INSTDIR\${GUIDE}"' \
    "$INSTDIR\banslip_check.exe" 0 SW_SHOWNORMAL "" "O guia de quem instala e cuida dos programas"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Imprime Bloqueto ($Edition bits)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Banslip"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\banslip_check.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "HelpLink" "file:///$INSTDIR\${GUIDE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "file:///$INSTDIR\${GUIDE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, what the folder holds now, as the list of programs shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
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
  Delete "$INSTDIR\banslip-*.dll"
  Delete "$INSTDIR\libpq.dll"
  Delete "$INSTDIR\libssl-3-x64.dll"
  Delete "$INSTDIR\libcrypto-3-x64.dll"
  Delete "$INSTDIR\libssl-3.dll"
  Delete "$INSTDIR\libcrypto-3.dll"
  Delete "$INSTDIR\libgcc_s_dw2-1.dll"
  Delete "$INSTDIR\libwinpthread-1.dll"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\${GUIDE}"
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
  Delete "${MENU}\Verificar a instalação.lnk"
  Delete "${MENU}\Bloqueto de alinhamento.lnk"
  Delete "${MENU}\Pasta dos logs.lnk"
  Delete "${MENU}\Guia de instalação.lnk"
  RMDir "${MENU}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
