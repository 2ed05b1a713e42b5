; TRKSWAP - resident track swap for damaged diskettes.
;
; While resident and while Scroll Lock is on, track 0 and SWAPTRACK of drive
; A: change places for read, write, verify, read-long, write-long and seek
; requests, so that a diskette with a damaged track 0 can keep its boot
; sector, FAT and root directory on another track. Run again, the program
; reports the resident copy's track, changes it, or removes the copy.
;
; The file is an .EXE whose header is written here. The load module starts
; with the resident block, so with CS = load segment the block lies at CS:0,
; the segment in which the handlers run. Layout of the load module:
;   resident block (fixed offsets, read by other copies)
;   MUXINT2F, SWAPINT13, SCROLLTEST          (the resident handlers)
;   RESIDENT_END                             (end marker)
;   transient code, its variables and messages
;   IMAGE_END
; Nothing is trimmed at keep-resident: the whole image stays in memory.
;
; Build: nasm -f bin -I platform/ -DMAPFILE=TRKSWAP.map -l TRKSWAP.lst
;             -o TRKSWAP.EXE trkswap/trkswap.asm
; Build option, a define (-D) that the normal build leaves unset:
;   MAPFILE=path    NASM writes the symbol map there (the build sets it:
;                   the tests and the bench read labels and figures in it)
;
; Labels and figures marked "(tests)" are read by the tests, or the bench,
; from the symbol map: they keep their names, and where a test takes the
; code between two of them as one routine's (SWAPINT13 up to SCROLLTEST),
; their order too. The resident block's fields are read there as well, but
; other copies read them at their offsets, which FIELD_AT holds.

cpu 8086

%ifdef MAPFILE
[map symbols MAPFILE]
%endif

%include "dos.inc"
%include "mux.inc"
%include "disk.inc"
%include "bda.inc"
%include "frames.inc"
%include "hook.inc"

; The multiplex functions that a resident copy answers under its MUXID.
MUX_SET_TRACK       equ 01h     ; BL = new SWAPTRACK

DEFAULT_TRACK       equ 39
MAX_TRACK           equ 81
TAIL_END            equ PSP_size    ; the command tail ends with the PSP

MAJOR_NEEDED        equ 3       ; INT 2Fh and get-PSP (62h) came with DOS 3.0

; Links that a removal follows through copies in front of the one it
; removes: one for each multiplex number that a copy can answer. A chain
; with more leads round in a loop.
MAX_COPIES          equ MUX_LAST_ID - MUX_FIRST_ID + 1

KEEP_STATUS         equ 0       ; exit status with which the install stays resident
EXIT_STATUS         equ 0       ; every other end of the program

; The .EXE header and the stack that DOS sets up behind the image.
EXE_HEADER_BYTES    equ 20h
EXE_RELOC_OFFSET    equ 1Ch
EXE_PAGE            equ 512
STACK_BYTES         equ 200h
STACK_PARAS         equ STACK_BYTES / 16

IMAGE_BYTES         equ IMAGE_END - MUXID   ; (tests: the bench)
IMAGE_PARAS         equ (IMAGE_BYTES + 15) / 16
FILE_BYTES          equ EXE_HEADER_BYTES + IMAGE_BYTES

; FIELD_AT field, offset - stops the build, naming the field, unless the
; field of the resident block lies at that offset: other copies read the
; block at these fixed offsets.
%macro FIELD_AT 2
%if %1 - MUXID != %2
%error resident block: %1 must lie at offset %2, where other copies read it
%endif
%endmacro

; ---------------------------------------------------------------------------
; .EXE header: no relocations, CS:IP = load segment:START, SS:SP = a stack
; of STACK_BYTES in the paragraphs that DOS adds behind the image.
; ---------------------------------------------------------------------------
section .text start=0
EXEHEADER:
        db      'MZ'
        dw      FILE_BYTES % EXE_PAGE               ; bytes in the last page
        dw      (FILE_BYTES + EXE_PAGE - 1) / EXE_PAGE  ; pages in the file
        dw      0                                   ; relocation entries
        dw      EXE_HEADER_BYTES / 16               ; header paragraphs
        dw      STACK_PARAS                         ; least extra paragraphs
        dw      STACK_PARAS                         ; most extra paragraphs
        dw      IMAGE_PARAS                         ; SS, from the load segment
        dw      STACK_BYTES                         ; SP
        dw      0                                   ; checksum
        dw      START                               ; IP
        dw      0                                   ; CS, from the load segment
        dw      EXE_RELOC_OFFSET                    ; relocation table
        dw      0                                   ; overlay number
%if $ - $$ > EXE_HEADER_BYTES
%error .EXE header: its fields run past EXE_HEADER_BYTES
%endif
        times   EXE_HEADER_BYTES - ($ - $$) db 0

section image follows=.text vstart=0

; ---------------------------------------------------------------------------
; Resident block. The install check hands out pointers into it, so its
; layout is the same in every copy. (tests: every field)
; ---------------------------------------------------------------------------
MUXID:      db  MUX_LAST_ID         ; the number that the copy answers
SIGNATURE:  db  "Zirada's Trakfix", 0
SIGNATURE_LENGTH equ $ - SIGNATURE  ; 16 characters and the zero byte
SWAPTRACK:  db  DEFAULT_TRACK       ; the track that changes places with track 0
PREVINT2F:  dw  0, 0                ; INT 2Fh before the hook: offset, segment
PREVINT13:  dw  0, 0                ; INT 13h before the hook: offset, segment
OWNERPSP:   dw  0                   ; PSP segment of the resident copy
SAVECH:     db  0                   ; requester's CH while the BIOS runs
BUSY:       db  0                   ; 0: the three slots are free (see SWAPINT13)
SAVEAX:     dw  0                   ; returned AX while the flags are handed on
SAVEBP:     dw  0                   ; BP while the requester's frame is written
BLOCK_END:                          ; the resident handlers follow

        FIELD_AT MUXID, 00h
        FIELD_AT SIGNATURE, 01h
        FIELD_AT SWAPTRACK, 12h
        FIELD_AT PREVINT2F, 13h
        FIELD_AT PREVINT13, 17h
        FIELD_AT OWNERPSP, 1Bh
        FIELD_AT SAVECH, 1Dh
        FIELD_AT BUSY, 1Eh
        FIELD_AT SAVEAX, 1Fh
        FIELD_AT SAVEBP, 21h
        FIELD_AT BLOCK_END, 23h
%if SIGNATURE_LENGTH != 17
%error resident block: SIGNATURE must be 16 characters and a zero byte
%endif

; ---------------------------------------------------------------------------
; MUXINT2F - INT 2Fh handler of the resident copy.
; (tests) the entry
; INP AH multiplex number, AL function: 00h install check, 01h set track
;     (BL the new track)
; OUT another number: passed on to PREVINT2F untouched.
;     install check: AL FFh, BX OWNERPSP, DS the block's segment,
;     SI SIGNATURE, DX PREVINT2F.
;     set track: SWAPTRACK = BL, every register as it came.
;     any other function: every register as it came.
; CHG only what OUT names; IRET gives the caller its own flags back.
; ---------------------------------------------------------------------------
MUXINT2F:
        cmp     ah, [cs:MUXID]
        jne     .passon
        cmp     al, MUX_SET_TRACK
        je      .settrack
        cmp     al, MUX_INSTALL_CHECK
        jne     .done
        mov     al, MUX_TAKEN
        mov     bx, [cs:OWNERPSP]
        push    cs
        pop     ds
        mov     si, SIGNATURE
        mov     dx, PREVINT2F
.done:
        iret
.settrack:
        mov     [cs:SWAPTRACK], bl
        iret
.passon:
        jmp     far [cs:PREVINT2F]

; EXCHANGE_CH - exchanges CH between 0 and SWAPTRACK and leaves every other
; cylinder: x XOR T is T for x = 0 and 0 for x = T, so one XOR serves both.
; INP CH the requester's cylinder (bits 0-7); SWAPTRACK
; OUT CH the cylinder to ask PREVINT13 for
; CHG CH, flags
%macro EXCHANGE_CH 0
        test    ch, ch
        jz      %%swap
        cmp     ch, [cs:SWAPTRACK]
        jne     %%done
%%swap:
        xor     ch, [cs:SWAPTRACK]
%%done:
%endmacro

; The stack of a nested request (see SWAPINT13) once it has saved CX and,
; after the call of PREVINT13, BP, and pointed BP at the top.
struc NESTFRAME
.bp:        resw 1              ; BP as PREVINT13 returned it
.cl:        resb 1              ; the requester's CX, as PUSH CX left it:
.ch:        resb 1              ; CL low, CH (the cylinder) high
.iframe:    resb IFRAME_size    ; the requester's interrupt frame
endstruc

%if NESTFRAME.ch != NESTFRAME.cl + 1 || NESTFRAME.iframe != 2 * 2
%error "the nested request pushes two words, CX and then BP, over the frame"
%endif

; ---------------------------------------------------------------------------
; SWAPINT13 - INT 13h handler of the resident copy.
; (tests) the entry, and the code up to SCROLLTEST as the filter's
; INP the INT 13h request registers, the requester's interrupt frame on the
;     stack.
; OUT another drive, another function, or Scroll Lock off: passed on to
;     PREVINT13 by a far jump with the requester's frame, untouched.
;     read, write, verify, read long, write long or seek of drive A: with
;     Scroll Lock on: PREVINT13 called with cylinder 0 and SWAPTRACK
;     exchanged in CH; the requester gets its own CH back, AX, the other
;     registers and the whole flags word as PREVINT13 returned them.
; CHG what PREVINT13 changes, except CH.
;
; Nested requests: SAVECH, SAVEAX and SAVEBP are single slots. When the
; previous handler enables interrupts, a timer or other interrupt handler
; may issue INT 13h before this request has read its slots back. BUSY
; guards the slots: the outermost request takes them by turning BUSY from
; 0 into FFh and gives them back by writing 0 after its last slot read. A
; request that finds BUSY already taken keeps the requester's CH on the
; stack instead and writes its flags through its own BP, so it leaves the
; slots of the interrupted request alone; it counts BUSY down on entry and
; up again on the way out, so the count is as it found it. Requests nest
; like the interrupts that make them, so the outer request always finds its
; slots as it left them. A nested request uses further stack words (the
; saved CX, then BP and the flags while its frame is written); the normal
; path keeps to the return address and one saved register during
; SCROLLTEST, the three words of the call frame, and afterwards the one
; word through which the returned flags pass. BUSY can only stay taken if
; a previous handler never returns; requests would then all take the
; nested way, which serves them just as well.
; ---------------------------------------------------------------------------
SWAPINT13:
        test    dl, dl                  ; drive A: is drive 0
        jnz     .passon
        ; the functions taken up are 02h-04h and 0Ah-0Ch
        cmp     ah, DISK_VERIFY
        ja      .high
        cmp     ah, DISK_READ
        jb      .passon
.take:
        call    SCROLLTEST
        jc      .passon                 ; Scroll Lock off: no swap
        ; SUB sets the borrow (CF) only when BUSY was 0: the slots were free
        ; and are now taken (FFh). No borrow: a request is using them.
        sub     byte [cs:BUSY], 1
        jnc     .nested
        mov     [cs:SAVECH], ch
        EXCHANGE_CH
        pushf                           ; called as an interrupt, with the
        call    far [cs:PREVINT13]      ; filter's own flags
        mov     ch, [cs:SAVECH]         ; MOVs leave the returned flags alone
        mov     [cs:SAVEAX], ax
        mov     [cs:SAVEBP], bp
        pushf
        pop     ax                      ; the flags that PREVINT13 returned
        mov     bp, sp                  ; SS:BP the requester's IFRAME
        mov     [bp + IFRAME.flags], ax ; over the requester's flags word
        mov     ax, [cs:SAVEAX]
        mov     bp, [cs:SAVEBP]
        mov     byte [cs:BUSY], 0       ; slots read back: free again
        iret
.high:
        cmp     ah, DISK_READ_LONG
        jb      .passon
        cmp     ah, DISK_SEEK
        jbe     .take
.passon:
        jmp     far [cs:PREVINT13]

.nested:
        push    cx                      ; the requester's CH, on the stack
        EXCHANGE_CH
        pushf
        call    far [cs:PREVINT13]
        push    bp
        mov     bp, sp                  ; SS:BP the NESTFRAME
        pushf                           ; the flags that PREVINT13 returned
        mov     ch, [bp + NESTFRAME.ch] ; the requester's CH back, CL kept
        ; over the requester's flags word (POP's address is BP's, not SP's)
        pop     word [bp + NESTFRAME.iframe + IFRAME.flags]
        pop     bp
        ; The flags that ADD and INC leave do not matter: IRET loads the
        ; flags word just written.
        add     sp, NESTFRAME.iframe - NESTFRAME.cl ; drop the saved CX
        inc     byte [cs:BUSY]          ; undo this request's count
        iret

; ---------------------------------------------------------------------------
; SCROLLTEST - is the swap switched off?
; (tests) the code up to KBDSEG as SCROLLTEST's, and where SWAPINT13's ends
; INP nothing
; OUT CF set: Scroll Lock off (no swap); CF clear: Scroll Lock on
; CHG flags only
; ---------------------------------------------------------------------------
SCROLLTEST:
        push    ds
        mov     ds, [cs:KBDSEG]
        test    byte [BDA_KEYBOARD_FLAGS], KBD_SCROLL_LOCK ; TEST clears CF
        jnz     .on
        stc
.on:
        pop     ds
        ret

KBDSEG:     dw  BDA_SEGMENT         ; loads a segment register in one instruction
                                    ; (tests: where SCROLLTEST's code ends)

RESIDENT_END:                       ; end of the resident handlers (tests: the
                                    ; code from MUXID up to here is resident)

; ===========================================================================
; Transient part: runs once in the copy started from the command line.
; ===========================================================================

; Transient variables, 0 at program start.
; (tests: FREEID, COPYCOUNT, COPYID, TRACKGIVEN)
FREEID:     db  0                   ; lowest free multiplex number, 0 = none
COPYCOUNT:  db  0                   ; numbers answered by a copy
COPYID:     db  0                   ; lowest number answered by a copy
COPYSEG:    dw  0                   ; segment of the resident copy's block
TRACKGIVEN: db  0                   ; 1: the command line gave a valid track
TRACKDIGITS: db 0, 0                ; values of the significant digits read
SCANID:     db  MUX_LAST_ID         ; the number that the multiplex scan asks

; The hooks, entries of HOOK (frames.inc) read with LODS. Install hooks in
; this order (INT 2Fh first); removal takes the copy out of the chains in
; the same order.
HOOKTAB:
        istruc HOOK
        at HOOK.interrupt,  db INT_MULTIPLEX
        at HOOK.save,       dw PREVINT2F
        at HOOK.handler,    dw MUXINT2F
        iend
        istruc HOOK
        at HOOK.interrupt,  db DISK_VECTOR
        at HOOK.save,       dw PREVINT13
        at HOOK.handler,    dw SWAPINT13
        iend
HOOKTAB_END:

; ---------------------------------------------------------------------------
; START - entry of the program. Before DOS 3.0 it only says so and ends:
; the multiplex interrupt and the get-PSP service are missing there. Else it
; prints the banner, runs the multiplex scan and takes the way on that the
; command tail names: SWITCH, INSTALLORREPORT, or the invalid-number text
; and USAGE, into which it falls.
; (tests) a resident copy never runs it again: a test writes jumps there
; INP DOS's entry to an .EXE: DS = ES = PSP, CS:IP and SS:SP from the header
; OUT never returns: every way ends the program
; ---------------------------------------------------------------------------
START:
        push    cs
        pop     ds
        mov     ah, DOS_GET_VERSION
        int     INT_DOS                 ; AL the major version (0 before 2.0)
        cmp     al, MAJOR_NEEDED
        jae     .dos3
        mov     dx, MSGOLDDOS
        call    PRINT
        ; DOS 1 has no 4Ch (its INT 21h returns with AL 0): its INT 20h ends
        ; the program whose PSP is in CS. A far return to the INT 20h at
        ; PSP:0000 gets there in every version, with status 0. ES is still
        ; the PSP: 30h and 09h keep it.
        push    es
        xor     ax, ax                  ; PSP.int20
        push    ax
        retf
.dos3:
        mov     dx, MSGBANNER
        call    PRINT
        call    MUXSCAN
        mov     ah, DOS_GET_PSP
        int     INT_DOS
        mov     es, bx                  ; ES:SI reads the command tail
        mov     si, PSP.tail
        call    SKIPBLANKS
        cmp     al, SWITCH_SLASH
        je      SWITCH
        cmp     al, SWITCH_DASH
        je      SWITCH
        cmp     al, CR
        je      INSTALLORREPORT         ; empty tail: no track given
        call    PARSETRACK
        jnc     INSTALLORREPORT
        mov     dx, MSGINVALID
        call    PRINT
        ; fall through to USAGE

; ---------------------------------------------------------------------------
; USAGE - shows the usage text and ends with status 0. Reached by jumps and
; by falling through from START; falls through into PRINTEXIT.
; INP DS our segment
; OUT never returns
; ---------------------------------------------------------------------------
USAGE:
        mov     dx, MSGUSAGE
        ; fall through

; ---------------------------------------------------------------------------
; PRINTEXIT - prints a message and ends with status 0. EXIT0 only ends.
; Both are jumped to (and PRINTEXIT fallen into from USAGE).
; INP DX the "$"-terminated message (DS); EXIT0 nothing
; OUT never returns
; ---------------------------------------------------------------------------
PRINTEXIT:
        call    PRINT
EXIT0:
        mov     ax, (DOS_EXIT << 8) | EXIT_STATUS
        int     INT_DOS

; ---------------------------------------------------------------------------
; PRINT - prints a "$"-terminated message.
; INP DX the message (DS)
; OUT the message on standard output
; CHG AX
; ---------------------------------------------------------------------------
PRINT:
        mov     ah, DOS_PRINT_STRING
        int     INT_DOS
        ret

; ---------------------------------------------------------------------------
; SWITCH - takes the way on that the switch letter names: USAGE for "?" and
; "h", REMOVE for "u", "q" and "r", INSTALLORREPORT for any other. Jumped to
; from START.
; INP ES:SI just behind the switch character; DS our segment
; OUT never returns
; ---------------------------------------------------------------------------
SWITCH:
        call    SKIPBLANKS              ; AL = the switch letter
        cmp     al, '?'
        je      USAGE
        ; Lower case by setting bit 5: only "H"/"h" give "h", and so on.
        ; "?" is taken before, since 1Fh would also give "?".
        or      al, LOWER_CASE_BIT
        cmp     al, 'h'
        je      USAGE
        cmp     al, 'u'
        je      .remove
        cmp     al, 'q'
        je      .remove
        cmp     al, 'r'
        jne     INSTALLORREPORT         ; any other letter: as an empty tail
.remove:
        jmp     REMOVE

; ---------------------------------------------------------------------------
; INSTALLORREPORT - report (and change) when exactly one copy is resident,
; install otherwise (no copy, or two and more). Jumped to from START and
; SWITCH; falls through into REPORT.
; INP SWAPTRACK, TRACKGIVEN, FREEID, COPYCOUNT, COPYID; DS our segment
; OUT never returns
; ---------------------------------------------------------------------------
INSTALLORREPORT:
        cmp     byte [COPYCOUNT], 1
        jne     INSTALL
        ; fall through to REPORT

; ---------------------------------------------------------------------------
; REPORT - shows the resident copy's track and changes it when the command
; line gave another one. Fallen into from INSTALLORREPORT.
; INP SWAPTRACK, TRACKGIVEN, COPYID; DS our segment
; OUT never returns: ends with status 0
; ---------------------------------------------------------------------------
REPORT:
        call    ASKCOPY
        mov     si, dx
        mov     cl, [si + SWAPTRACK - PREVINT2F] ; the resident copy's SWAPTRACK
        push    cs
        pop     ds
        mov     al, cl
        mov     di, STATUSDIGITS
        call    PUTDIGITS
        mov     dx, MSGSTATUS
        call    PRINT
        mov     bl, [SWAPTRACK]         ; the requested track
        cmp     cl, bl
        je      EXIT0
        cmp     byte [TRACKGIVEN], 0
        je      EXIT0
        mov     ah, [COPYID]
        mov     al, MUX_SET_TRACK
        int     INT_MULTIPLEX
        mov     al, [SWAPTRACK]
        mov     di, CHANGEDIGITS
        call    PUTDIGITS
        mov     dx, MSGCHANGE
        jmp     PRINTEXIT

; ---------------------------------------------------------------------------
; INSTALL - hooks INT 2Fh and INT 13h and stays resident, whole image; with
; no free number it says so and ends with status 0. Jumped to from
; INSTALLORREPORT.
; INP FREEID, SWAPTRACK; DS our segment; DF clear
; OUT never returns: stays resident with KEEP_STATUS, or ends
; ---------------------------------------------------------------------------
INSTALL:
        mov     al, [FREEID]
        test    al, al
        jnz     .free
        mov     dx, MSGNOFREE
        jmp     PRINTEXIT
.free:
        mov     [MUXID], al
        ; From the first hook to keep-resident neither Ctrl-C nor a critical
        ; error may end the program: DOS would free the image with both
        ; vectors still leading into it.
        call    NOEND
        HOOK_TABLE HOOKTAB, HOOKTAB_END
        mov     dx, MSGINSTALLED
        call    PRINT
        mov     es, [KBDSEG]
        or      byte [es:BDA_KEYBOARD_FLAGS], KBD_SCROLL_LOCK
        mov     ah, DOS_GET_PSP
        int     INT_DOS
        mov     [OWNERPSP], bx
        mov     dx, cs                  ; the load segment
        add     dx, IMAGE_PARAS
        sub     dx, bx                  ; paragraphs from the PSP to the end
        CLOSE_STANDARD_HANDLES          ; DOS keeps DX
        mov     ax, (DOS_KEEP_RESIDENT << 8) | KEEP_STATUS
        int     INT_DOS

; ---------------------------------------------------------------------------
; NOEND - from here to the program's end neither Ctrl-C nor a critical
; error may end the program: INT 23h leads to NOBREAK and INT 24h to
; NOABORT. DOS puts both back from the PSP when the program ends. A Ctrl-C
; or critical error at the first of the two calls ends the program before
; anything has been changed.
; INP DS our segment
; OUT INT 23h NOBREAK, INT 24h NOABORT
; CHG AX, DX
; ---------------------------------------------------------------------------
NOEND:
        mov     dx, NOBREAK
        mov     ax, (DOS_SET_VECTOR << 8) | INT_CTRL_BREAK
        int     INT_DOS
        mov     dx, NOABORT
        inc     ax                      ; DOS keeps AX: INT_CRITICAL_ERROR next
        int     INT_DOS
        ret

; ---------------------------------------------------------------------------
; NOABORT - INT 24h while the install or the removal runs: answers Ignore,
; so that the call returns and the program goes on. Where Ignore is not
; allowed, DOS takes it as Fail, which returns as well.
; NOBREAK - INT 23h while the install or the removal runs: Ctrl-C is
; ignored; the IRET lets DOS go on with the call in which it was met.
; INP DOS's critical error or Ctrl-C call
; OUT NOABORT: AL CRITICAL_IGNORE; NOBREAK: every register as it came
; CHG AL (NOABORT)
; ---------------------------------------------------------------------------
NOABORT:
        mov     al, CRITICAL_IGNORE
NOBREAK:
        iret

%if INT_CRITICAL_ERROR != INT_CTRL_BREAK + 1
%error "NOEND sets the INT 24h vector by counting on from INT 23h"
%endif
%if PSP.int20 != 0
%error "START reaches the PSP's INT 20h with AX cleared"
%endif

; ---------------------------------------------------------------------------
; REMOVE - takes the copy under COPYID out of both chains and frees its
; environment and its memory. Each chain is followed from the vector table
; through the copies hooked in front of the copy; what leads to the copy
; (the vector, or the previous-vector field of the copy just in front)
; takes the copy's own previous vector. When either chain meets a program
; that is not a copy before it reaches the copy, or leads round through
; more copies than there can be, nothing is changed: the copy stays
; resident and working, and the removal-failed message is shown.
; From the first change on, neither Ctrl-C nor a critical error may end the
; program (NOEND): an end between the two chains would leave one of them
; leading into the copy, which no longer answers the multiplex scan, and
; an end between the two frees would leave its memory allocated.
; Jumped to from SWITCH.
; INP COPYCOUNT, COPYID; DS our segment
; OUT never returns: ends with status 0
; ---------------------------------------------------------------------------
REMOVE:
        cmp     byte [COPYCOUNT], 0
        jne     .found
        mov     dx, MSGNOTINST
        jmp     PRINTEXIT
.found:
        call    NOEND
        call    ASKCOPY
        mov     ax, ds
        push    cs
        pop     ds
        mov     [OWNERPSP], bx
        mov     [COPYSEG], ax
        ; Both chains are followed first and left as they are, so that a
        ; refusal of either changes nothing; only then is the copy taken out
        ; of each.
        mov     bp, LEAVELINK
        call    WALKHOOKS
        jc      .hooked
        mov     bp, UNLINK
        call    WALKHOOKS
        jc      .hooked
        mov     es, [OWNERPSP]
        mov     cx, [es:PSP.environment]
        call    FREEOWNED               ; the environment
        jc      .failed
        mov     cx, [OWNERPSP]
        call    FREEOWNED               ; the PSP's block, the copy itself
        jc      .failed
        mov     dx, MSGREMOVED
        call    PRINT
        mov     es, [KBDSEG]
        and     byte [es:BDA_KEYBOARD_FLAGS], ~KBD_SCROLL_LOCK & 0FFh
        jmp     EXIT0
.failed:
        ; The DOS error code goes out as it is, one raw byte and no digits,
        ; in front of the removal-failed message: that is what TRKSWAP has
        ; always shown here, and it stays byte for byte (07h, memory control
        ; blocks destroyed, rings the bell; 09h, a bad block address, moves
        ; to the next tab stop).
        int     INT_FAST_CONSOLE        ; AL = the error code, raw
.hooked:
        mov     dx, MSGUNFAIL
        jmp     PRINTEXIT

; ---------------------------------------------------------------------------
; WALKHOOKS - follows the chain of each hook, INT 2Fh first, to the copy
; under COPYSEG, and runs the action in BP on what leads to the copy in
; each: LEAVELINK leaves it as it is, UNLINK takes the copy out. A chain
; that FINDLINK refuses ends the walk, the chains after it unwalked.
; INP BP the action (it takes AL, ES:BX and DX as FINDLINK leaves them and
;     keeps SI and BP); COPYSEG; DS our segment; DF clear
; OUT CF clear: every chain reaches the copy, the action run on each;
;     CF set: a chain refused (see FINDLINK)
; CHG AX, BX, CX, DX, SI, DI, ES, flags
; ---------------------------------------------------------------------------
WALKHOOKS:
        mov     si, HOOKTAB
.hook:
        lodsb                           ; HOOK.interrupt; SI at HOOK.save
        mov     dx, [si]                ; the field of its previous vector
        add     si, HOOK_size - HOOK.save ; on to the next entry
        call    FINDLINK                ; ES:BX what leads to the copy
        jc      .done
        call    bp
        cmp     si, HOOKTAB_END         ; CF clear once past the last entry
        jb      .hook
.done:
LEAVELINK:                              ; the action that changes nothing
        ret

; ---------------------------------------------------------------------------
; FREEOWNED - frees a block of the copy's while it is still the copy's: a
; segment of 0 (no block), or a block whose memory control block names
; another owner (the copy's block was freed and taken since), is passed
; over.
; INP CX the block's segment or 0; OWNERPSP the copy's PSP; DS our segment
; OUT CF clear: freed or passed over; CF set: the free failed, AX the DOS
;     error code
; CHG AX, CX, ES, flags
; ---------------------------------------------------------------------------
FREEOWNED:
        clc                             ; JCXZ leaves CF clear: passed over
        jcxz    .done
        dec     cx
        mov     es, cx                  ; its memory control block
        mov     ax, [OWNERPSP]
        xor     ax, [es:MCB.owner]      ; ZF: the copy's own; XOR clears CF
        jnz     .done                   ; another owner's: passed over
        inc     cx
        mov     es, cx
        mov     ah, DOS_FREE
        int     INT_DOS
.done:
        ret

; ---------------------------------------------------------------------------
; FINDLINK - follows one interrupt's chain from the vector table through
; copies of this program to the copy under COPYSEG. A copy is known by the
; signature in its block, and the copy under COPYSEG by its segment alone,
; so that copies of other builds (other handler offsets) are followed and
; found as well; the field that keeps a copy's previous vector lies at the
; same offset in every copy. A damaged chain whose copies lead round in a
; loop is met by the bound of MAX_COPIES copies in front.
; INP AL the interrupt; DX the offset of the field that keeps its previous
;     vector; DS our segment; DF clear
; OUT CF clear: ES:BX the far pointer that leads to the copy, either the
;     vector or that field of the copy just in front of it.
;     CF set: the chain meets a program that is not a copy first, or more
;     copies than there are multiplex numbers (a loop).
; CHG BX, CX, DI, ES, flags
; ---------------------------------------------------------------------------
FINDLINK:
        push    ax
        push    si
        xor     bx, bx
        mov     es, bx
        mov     bl, al
        shl     bx, 1
        shl     bx, 1                   ; ES:BX the vector, FARPTR_size (4) each
        mov     ah, MAX_COPIES          ; copies that may stand in front
.follow:
        mov     si, [es:bx + FARPTR.segment] ; the segment that the link leads to
        cmp     si, [COPYSEG]
        je      .done                   ; equal: CF clear
        mov     es, si
        mov     si, SIGNATURE
        mov     di, si                  ; at the same offset in every copy
        mov     cx, SIGNATURE_LENGTH
        repe    cmpsb                   ; ZF set: all 17 bytes equal
        stc                             ; STC leaves ZF alone
        jne     .done                   ; not a copy
        dec     ah                      ; DEC leaves CF set; SF at the
        js      .done                   ; copy past the bound: a loop
        mov     bx, dx                  ; on through that copy's field
        jmp     .follow
.done:
        pop     si
        pop     ax
        ret

; ---------------------------------------------------------------------------
; UNLINK - takes the copy under COPYSEG out of one chain: what led to it
; takes the copy's own previous vector.
; INP AL the interrupt; ES:BX what leads to the copy (segment 0: the
;     vector); DX the offset of the copy's field that keeps the previous
;     vector; DS our segment; DF clear
; OUT the link at ES:BX (or the vector) holds the copy's previous vector
; CHG AH, CX, DX, DI, flags
; ---------------------------------------------------------------------------
UNLINK:
        push    si
        push    ds
        mov     si, dx
        mov     ds, [COPYSEG]           ; DS:SI the copy's previous vector
        mov     cx, es
        jcxz    .vector
        mov     di, bx                  ; the field of the copy in front
        pushf
        cli                             ; no request meets half a pointer
        movsw
        movsw
        popf
        jmp     .done
.vector:
        lds     dx, [si]
        mov     ah, DOS_SET_VECTOR
        int     INT_DOS
.done:
        pop     ds
        pop     si
        ret

; ---------------------------------------------------------------------------
; ASKCOPY - the install check of the copy under COPYID: INSTALLCHECK with
; AH = COPYID, into which it falls.
; INP COPYID; DS our segment
; OUT, CHG as INSTALLCHECK
; ---------------------------------------------------------------------------
ASKCOPY:
        mov     ah, [COPYID]
        ; fall into INSTALLCHECK

; ---------------------------------------------------------------------------
; INSTALLCHECK - asks a multiplex number whether it is taken. SI is loaded
; with the offset of MUXID, which is never that of a signature (SIGNATURE
; lies at 01h in every copy), so an answer that hands out no pointer of its
; own never shows a signature at DS:SI.
; INP AH the number; DS our segment
; OUT AL 00h free, else taken; BX, DX, DS:SI as the answering handler left
;     them (a copy: its OWNERPSP, PREVINT2F, segment and SIGNATURE); DF clear
; CHG AX, BX, DX, SI, DS and whatever a foreign handler changes
; ---------------------------------------------------------------------------
%if MUXID - $$ != 0
%error "INSTALLCHECK clears SI for the offset of MUXID, the image's first byte"
%endif
INSTALLCHECK:
        mov     al, MUX_INSTALL_CHECK
        xor     si, si                  ; SI = MUXID (0); the flags do not
        int     INT_MULTIPLEX           ; matter to the call
        cld                             ; string work upward, whatever it left
        ret

; ---------------------------------------------------------------------------
; MUXSCAN - asks every number from FFh down to C0h, counting SCANID down.
; INP SCANID FFh, FREEID, COPYCOUNT and COPYID 0; DS our segment
; OUT FREEID lowest free number or 0, COPYCOUNT copies found, COPYID lowest
;     number of a copy or 0, SCANID C0h; DS our segment
; CHG AX, BX, CX, DX, SI, DI, BP, ES, flags
; ---------------------------------------------------------------------------
MUXSCAN:
.ask:
        mov     ah, [SCANID]
        call    INSTALLCHECK
        cmp     al, MUX_FREE
        mov     al, [cs:SCANID]         ; AL the number asked, up to .next;
        jne     .taken                  ; MOV leaves the flags of the CMP
        mov     [cs:FREEID], al
        jmp     .next
.taken:
        ; An answer that left DS at our own segment gives no pointer of its
        ; own: our handler is not hooked, so it cannot come from a copy.
        mov     cx, ds
        mov     di, cs
        cmp     cx, di
        je      .next
        mov     es, di
        mov     di, SIGNATURE
        mov     cx, SIGNATURE_LENGTH
        repe    cmpsb                   ; ZF set: all 17 bytes equal
        jne     .next
        inc     byte [es:COPYCOUNT]
        mov     [es:COPYID], al
.next:
        push    cs
        pop     ds
        cmp     al, MUX_FIRST_ID
        je      .done
        dec     byte [SCANID]
        jmp     .ask
.done:
        ret

; ---------------------------------------------------------------------------
; SKIPBLANKS - reads the command tail up to the first character that is not
; a blank (20h; a TAB is no blank).
; INP ES:SI the read position
; OUT AL the character, SI just behind it
; CHG AL, SI, flags
; ---------------------------------------------------------------------------
SKIPBLANKS:
        call    NEXTCHAR
        cmp     al, BLANK
        je      SKIPBLANKS
        ret

; ---------------------------------------------------------------------------
; NEXTCHAR - reads the next character of the command tail. The tail ends
; with the PSP: one that fills it up to offset 0FFh with no CR reads as if
; a CR followed, and the image behind the PSP is never read.
; INP ES:SI the read position, ES the PSP
; OUT AL the character, or CR at the end of the PSP; SI just behind the
;     character (at the end it stays there)
; CHG AL, SI, flags
; ---------------------------------------------------------------------------
NEXTCHAR:
        mov     al, CR
        cmp     si, TAIL_END
        jae     .end
        mov     al, [es:si]
        inc     si
.end:
        ret

; ---------------------------------------------------------------------------
; PARSETRACK - reads the track number: leading zeros, then one or two
; significant digits, ended by CR or a blank; 1 to 81 is valid.
; INP AL the first character of the argument, ES:SI just behind it; DS our
;     segment; TRACKGIVEN 0 (PARSETRACK runs once)
; OUT CF clear: valid, SWAPTRACK the number, TRACKGIVEN 1; CF set: invalid.
;     TRACKDIGITS holds the values of the significant digits read.
; CHG AX, BX, SI, TRACKDIGITS, flags
; ---------------------------------------------------------------------------
PARSETRACK:
        cmp     al, '0'
        jne     .number
        call    NEXTCHAR
        jmp     PARSETRACK
.number:
        xor     bx, bx                  ; significant digits read
.digit:
        cmp     al, CR
        je      .end
        cmp     al, BLANK
        je      .end
        sub     al, '0'                 ; below "0" wraps round to above 9
        cmp     al, 9
        ja      .invalid
        cmp     bl, 2
        jae     .invalid                ; a third significant digit
        mov     [TRACKDIGITS + bx], al
        inc     bx
        call    NEXTCHAR
        jmp     .digit
.end:
        mov     ax, [TRACKDIGITS]       ; AL the first digit, AH the second
        ; No significant digit is track 0, which is refused (the usage
        ; text's "0-81" notwithstanding, see the messages): swapped with
        ; itself it would change nothing.
        dec     bx                      ; SF: no digit; ZF: one digit
        js      .invalid
        jz      .value
        xchg    al, ah
        aad                             ; AL = AH * 10 + AL
.value:
        cmp     al, MAX_TRACK
        ja      .invalid
        mov     [SWAPTRACK], al
        inc     byte [TRACKGIVEN]       ; 0 -> 1; INC leaves CF alone
        clc
        ret
.invalid:
        stc
        ret

; The placeholder of a track number at the end of a message: two digits,
; LF, CR, "$" and one spare byte. Three digits take the spare byte: the
; line end and the "$" move one byte on.
struc DIGITS
.first:     resb 1              ; tens, or hundreds of three digits
.second:    resb 1              ; units, or tens of three digits
.third:     resb 1              ; LF, or units of three digits
.lineend3:  resb 2              ; three digits: LF, CR
.end3:      resb 1              ; three digits: "$"; two: the spare byte
endstruc

; ---------------------------------------------------------------------------
; PUTDIGITS - writes a track number into the placeholder of a message.
; INP AL the value; DS:DI the placeholder (DIGITS) as the message holds it:
;     "??", LF, CR, "$" and the spare byte
; OUT 0-99: the placeholder holds "0" + AL / 10 and "0" + AL mod 10.
;     100-255 (only another program's set track gives such a track): the
;     three decimal digits, with LF, CR and "$" moved one byte on into the
;     spare byte, so that the line reads e.g. "Track#200".
; CHG AX, flags
; ---------------------------------------------------------------------------
PUTDIGITS:
        aam                             ; AH = AL / 10, AL = AL mod 10
        cmp     ah, 10
        jb      .two
        add     al, '0'
        mov     [di + DIGITS.third], al ; units
        mov     word [di + DIGITS.lineend3], (CR << 8) | LF
        mov     byte [di + DIGITS.end3], '$'
        mov     al, ah
        aam                             ; AH = hundreds, AL = tens
.two:
        add     ax, ('0' << 8) | '0'
        mov     [di + DIGITS.first], ah
        mov     [di + DIGITS.second], al
        ret

; ---------------------------------------------------------------------------
; Messages: "$"-terminated, for DOS's print string. These are TRKSWAP's own
; texts, kept byte for byte as the program has always shown them; the two
; oddities below stay for that reason alone:
; - lines end LF CR, not CR LF: on the screen the two look the same (the
;   line feed goes down a line, the carriage return back to its start);
; - the usage text says "0-81" although PARSETRACK refuses 0 (track 0 in
;   place of itself would change nothing) and takes 1 to 81.
; ---------------------------------------------------------------------------
MSGOLDDOS:
        db      "Needs DOS 3.0 or later", LF, CR, "$"
MSGBANNER:
        db      "TRKSWAP 1.0 track swapper", LF, CR
        db      "Track 0 of A: swapped while Scroll Lock on", LF, CR, "$"
MSGUSAGE:
        db      "Usage:  TRKSWAP [Track#?? replaced with Track#0]", LF, CR
        db      "    Track#??: 0-81 , Default Track#39(Dec)", LF, CR
        db      "Example: TRKSWAP 79", LF, CR, LF, CR, "$"
MSGINVALID:
        db      "Track number invalid !", LF, CR, LF, CR, "$"
MSGINSTALLED:
        db      "Installed successfully.", LF, CR, "$"
MSGREMOVED:
        db      "Removed successfully.", LF, CR, "$"
MSGNOFREE:
        db      BEL, "No valid code in INT.2Fh !", LF, CR, "$"
MSGNOTINST:
        db      "Not installed !", LF, CR, "$"
MSGUNFAIL:
        db      BEL, "Uninstall failed !", LF, CR, "$"
MSGSTATUS:
        db      "Already installed : Track#"
STATUSDIGITS:
        db      "??", LF, CR, "$", 0    ; the 0 is PUTDIGITS' spare byte
MSGCHANGE:
        db      "       Change to -> Track#"
CHANGEDIGITS:
        db      "??", LF, CR, "$", 0

%if MSGCHANGE - STATUSDIGITS != DIGITS_size || $ - CHANGEDIGITS != DIGITS_size
%error 'a placeholder of PUTDIGITS is two digits, LF, CR, the "$" and a spare byte'
%endif

IMAGE_END:                          ; end of the image: all of it stays resident
