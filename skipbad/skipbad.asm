; SKIPBAD.COM - runs one command line with a retry-suppressing INT 13h filter
; in force.
;
;   SKIPBAD [/Rn] command parameter ...
;
; While the command runs, NEWINT13 stands in front of the INT 13h handler
; that was in force before. After a read or verify fails, a repeat of the
; same request fails at once with the same error and disk resets succeed at
; once, so a tool that retries a bad sector again and again does not wait for
; the drive each time. Each remembered failure gives a short high beep.
; With /Rn (n 0-9) the next n repeats of a failure still reach the drive
; first, so that a marginal sector, which reads on a later try, is read. A
; repeat that comes after a pause of more than RETRY_PAUSE ticks, a
; person's Retry at DOS's question, reaches the drive once.
;
; Build: nasm -f bin -I platform/ -DMAPFILE=SKIPBAD.map -l SKIPBAD.lst
;             -o SKIPBAD.COM skipbad/skipbad.asm
; Build options, each a define (-D) that the normal build leaves unset:
;   MAPFILE=path    NASM writes the symbol map there (the build sets it:
;                   the tests and the bench read labels and figures in it)
;   HOLD_PARAS=n    pads the held part to n paragraphs, PSP included, its
;                   stack still at the top: a test build that runs a case
;                   at several sizes (unset: HELD_PARAS, as small as it is)
;
; Memory image, in this order (a .COM: CS = DS = the PSP's segment):
;   held part       what SKIPBAD holds while the command runs (HELD_PARAS
;                   paragraphs, the PSP included), and all that it keeps
;                   when it has to stay resident:
;     handlers      OLDINT13 and NEWINT13's state (LASTCX ... BYPASS),
;                   LOOPSPERMS and the timing's WATCHLEFT and PITLAST;
;                   NEWINT13, PAUSED, BEEP, DELAY, CALIBRATE, TICKSTILL;
;                   the guards NEWINT23 (with BREAKIGNORED) and NEWINT24
;                   (with CRITFAILED), and ISSELF, which they ask; the
;                   last-resort terminate routine TERMGUARD, TOPARENT (its
;                   way back to the parent), STAYAFTEREND (its resident
;                   end), COPYFARPTR and SETOWNER; HOOKTAB, the saved
;                   vectors OLDINT23, OLDINT24, OLDTERM and the parent's
;                   stack PARENTSP, PARENTSS; HANDLERS_END
;     the run       what runs after the rest of the memory has gone back
;                   to DOS: COMSPEC and EXECBLOCK, RUN (the exec), the ends
;                   STAYRESIDENT, KEEPHELD, EXECFAILED, ERREXIT and EXIT,
;                   UNHOOK, PUTERROR and its error lines on stderr, then
;                   the stack, at whose top TERMGUARD keeps the parent's
;                   registers (KEPTREGS)
;   HELD_END        the end of the held part
;   transient part  start-up: START, CHECKDOS, CHECKROOM, MAIN, GETRETRIES,
;                   BUILDCMD, PREPARE, FINDENV, SETHOOKS, PUTLINE and
;                   SPLITARGS; CMDTEXT lies here too, since nothing reads
;                   it once the tail is built, then the texts and the
;                   variables of the start; IMAGE_END
;   past the image  the splitting buffers ARGTAB and WORDS, up to WORDS_END
;                   (NEED_PARAS paragraphs from the PSP)
;
; Labels and figures marked "(tests)" are read by the tests, or the bench,
; from the symbol map: they keep their names, and where a test takes the
; code between two of them as one routine's (BEEP up to DELAY is the
; beep's, TICKSTILL.latched up to .read the latched read), their order too.
;
; Exit statuses: 0 after "/?", 1 without a command or before DOS 3.0 (with
; one line), after a run the status that the command interpreter ended with
; (INT 21h 4Dh, AL), and the statuses ST_NOCOMSPEC to ST_RESIDENT below,
; each with one line on stderr.
cpu 8086
%ifdef MAPFILE
[map symbols MAPFILE]
%endif
%include "dos.inc"
%include "disk.inc"
%include "bda.inc"
%include "speaker.inc"
%include "frames.inc"
%include "hook.inc"

        org     100h

; ERRLINE label, text: a stderr line of PUTERROR: a length byte, then the
; text and CR LF. The length goes first, not a NUL behind, because PUTERROR
; lies in the held part, where a search for the end would cost bytes; the
; sign-on and the usage text are NUL-terminated for PUTLINE, which turns
; their LFs into CR LF, and ERROLDDOS ends with the "$" of DOS's print
; string, the one way to write that every DOS has.
%macro ERRLINE 2
%1:     db %%end - %1 - 1, %2, CR, LF
%%end:
%endmacro

; CPU flags word bits
FLAG_CF         equ 0001h       ; carry
FLAG_IF         equ 0200h       ; interrupt enable
FLAG_IF_HIGH    equ FLAG_IF >> 8    ; the same in the word's high byte

; RETF with this count leaves the requester's IFRAME.flags behind
DROP_FLAGS      equ IFRAME_size - IFRAME.flags

BEEP_HZ         equ 3500
BEEP_DIVISOR    equ PIT_INPUT_HZ / BEEP_HZ ; 340, about 3509 Hz (tests)
BEEP_MS         equ 10
; A repeat of a pending failure that comes more than RETRY_PAUSE ticks
; (about a second) after the failure's last answer reaches the drive again:
; DOS and the tools repeat a failed request within milliseconds, so a pause
; that long is a person's answer to DOS's question (Retry), after cleaning
; the diskette or putting it back in.
RETRY_PAUSE     equ 18
CAL_TICKS       equ 3                   ; ticks timed by the first wait (tests)
CAL_MS          equ CAL_TICKS * TICK_MS ; what those ticks last, in ms
LOOPS_DEFAULT   equ 60                  ; turns a ms when the timing gives up
; What the first wait's timing lets timer channel 0's counter count down
; without a change of the tick count: three ticks in the BIOS's mode 3
; (two counts a clock), six in mode 2, whatever the reload value; and the
; readings in a row that find the counter standing which it lets pass.
TIME_MOST       equ 6 << 16
SAME_MOST       equ 16

; Exit statuses of SKIPBAD's own. After a run SKIPBAD passes the command's
; status on, so its own failures use the top of the range, which disk tools
; leave alone, and can be told apart from the command's 2, 3, 4 ...
ST_HELP         equ 0           ; "/?"
ST_USAGE        equ 1           ; no command given
ST_OLDDOS       equ 1           ; DOS before MAJOR_NEEDED
ST_NOCOMSPEC    equ 250         ; no COMSPEC in the environment
ST_TOOLONG      equ 251         ; command text over CMD_MAX characters
ST_NOMEMORY     equ 252         ; not enough memory to run the interpreter
ST_NOLOAD       equ 253         ; the interpreter could not be loaded
ST_RESIDENT     equ 254         ; INT 13h taken over: SKIPBAD stays resident

MAJOR_NEEDED    equ 3           ; major version: get PSP (62h) came with 3.0
CMDTEXT_SIZE    equ 128         ; room for 127 characters and the NUL (tests)
CMDTEXT_ROOM    equ CMDTEXT_SIZE - 1
TAIL_BYTES      equ PSP_size - PSP.tail ; 127: the command tail's bytes, its CR too
SWITCH_PREFIX_SIZE equ 1 + 2    ; PREPARE's STOSB of the switch character
                                ; and STOSW of "c" and a blank
; the longest command text that the interpreter's tail has room for, with
; the prefix in front and the CR behind: 123
CMD_MAX         equ TAIL_BYTES - SWITCH_PREFIX_SIZE - 1
STACK_SIZE      equ 128         ; DOS's saves in the exec and interrupts

        jmp     START

; ======================================================= held: handlers

; The previous INT 13h handler (FARPTR); set once before NEWINT13 is hooked
; (tests: they put a handler of their own behind NEWINT13 through it).
OLDINT13:   dd 0
; The filter's memory of the last recorded call; LASTERR 0 = none pending.
; The request is CX, DX and the count (AL) as the requester gave it.
; (tests: LASTCX, LASTDX, LASTERR)
LASTCX:     dw 0FFFFh
LASTDX:     dw 0FFFFh
LASTERR:    dw 0
LASTAL:     db 0
; Repeats of a pending failure that still reach the drive: RETRIES from
; the /Rn switch (0 without it), TRIESLEFT what is left for this failure.
; (tests: RETRIES)
RETRIES:    db 0
TRIESLEFT:  db 0
; The BIOS tick count's low word at the pending failure's last answer.
LASTTICK:   dw 0
; 1 while a request owns the state above (see NEWINT13). (tests)
BUSY:       db 0
; 1 once a program hooked after SKIPBAD stays in front of its handlers:
; every handler then passes all on by a far jump (see UNHOOK). (tests)
BYPASS:     db 0
; Delay loop turns per millisecond, a 32-bit count timed by the first wait
; (CALIBRATE); 0 = not yet. (tests, and the bench)
LOOPSPERMS: dw 0                ; low word
.high:      dw 0
; What the first wait's timing still allows before it gives up (CALIBRATE,
; TICKSTILL): the counts that timer channel 0's counter may still go down
; by (24 bits), and the readings in a row that may still find it standing;
; and the counter's last reading.
WATCHLEFT:
.time:      dw 0                ; low word
.timehigh:  db 0
.same:      db 0
PITLAST:    dw 0

; The stack of NEWINT13's reset and repeat answers once they have pushed
; BP, AX and the flags of the answer and pointed BP at the top.
struc ANSWERFRAME
.flags:     resw 1              ; the answer's flags, as PUSHF left them
.ax:        resw 1              ; the answer's AX
.bp:        resw 1              ; the requester's BP
.iframe:    resb IFRAME_size    ; the requester's interrupt frame
endstruc

%if ANSWERFRAME.iframe != 3 * 2
%error "an answer pushes three words, BP, AX and the flags, over the frame"
%endif

; ---------------------------------------------------------------------------
; NEWINT13 - the INT 13h filter.
; (tests) the entry, and the code up to BEEP as the filter's (PAUSED's with it)
; INP an INT 13h request (AH function, AL count, CX cylinder and sector,
;     DX head and drive, ES:BX buffer), the requester's IFRAME on the stack
; OUT one of four ways of serving the request, laid out below in this order
;     after the choice by the function (the pass-through first, where the
;     entry's conditional jumps, short on the 8086, reach it without an
;     instruction more for every request that it passes on):
;     plain pass-through (all else, a nested request, and a read/verify of
;       cylinder 0 while a failure is pending): the previous handler
;       called, its answer handed back, the state neither read further nor
;       written.
;     recorded call (reset, or read/verify with nothing pending or of
;       another request): LASTERR 0, LASTCX/LASTDX/LASTAL = CX/DX/AL, the
;       previous handler called; if it fails with a status of the sectors,
;       its AX/CX/DX are remembered and BEEP sounds (06h disk changed,
;       08h/09h DMA overrun/boundary, 11h data corrected by ECC and 80h
;       timeout are handed back only).
;     reset answer (reset, failure pending): AH 00h, carry clear.
;     repeat answer (read/verify of LASTCX/LASTDX/LASTAL off cylinder 0,
;       failure pending): AX = LASTERR, carry set; but while TRIESLEFT is
;       not 0 the repeat is a retry: it reaches the previous handler
;       (TRIESLEFT - 1) and its answer is handed back; a success ends the
;       pending failure, a failure leaves it pending without a beep. A
;       repeat that comes more than RETRY_PAUSE ticks after the failure's
;       last answer (LASTTICK, set by the failure's recorded call once it
;       has beeped, and by each repeat) is a recorded call instead.
;     The ways that call the previous handler hand back its registers and
;     flags, DS and BP as the requester gave them. Every way ends with
;     RETF DROP_FLAGS: the requester's flags word is dropped and the
;     requester gets the flags that the filter ends with.
;     With BYPASS set: passed on to OLDINT13 by a far jump, frame untouched.
; CHG what the previous handler changes but DS and BP; nothing else
;
; Nested requests: the state is single-slot, so one request at a time owns
; it, marked by BUSY. A request that comes while another owns the state
; (made by an interrupt handler while the previous handler or BEEP has
; interrupts enabled) is served by a plain pass-through: it neither reads
; nor writes the state, so the request under way finishes as if alone, and
; the nested one gets the drive's own answer. BUSY is tested and set with
; interrupts off, so no request can slip in between the test and the set.
;
; Cylinder 0 is never answered from memory. It holds the boot sector, the
; FATs and the root directory, which DOS reads again to learn which
; diskette is in the drive (after a change of diskette, after a reset), and
; TRKSWAP, resident behind this filter, sends them to another track while
; Scroll Lock is on. The same CX and DX on cylinder 0 may thus name another
; diskette or another track from one request to the next: a failure
; answered from memory could be handed to a diskette that reads, and DOS
; would refuse it. So a read or verify there always reaches the drive.
; ---------------------------------------------------------------------------
%if DISK_RESET != 0 || DISK_READ != 2 || DISK_VERIFY != 4
%error "NEWINT13 takes reset, read and verify for the even functions up to 04h"
%endif
NEWINT13:
        ; -- the choice by the function
        cmp     byte [cs:BYPASS], 0
        jne     .jump
        ; Reset, read and verify are exactly the even functions up to
        ; verify (00h, 02h, 04h): above verify or odd goes on plain.
        cmp     ah, DISK_VERIFY
        ja      .plain
        test    ah, 1                   ; ZF set: even
        jz      .ours

        ; -- plain pass-through
.plain:
        call    .callold
        retf    DROP_FLAGS              ; hand back the flags that it returned
.jump:
        jmp     far [cs:OLDINT13]
; calls the previous handler as an interrupt, with the filter's own flags;
; DS and BP come back as the requester gave them, whatever that handler did
; with them (no INT 13h function returns anything in them). POP and RET
; leave the flags that it returned. CHG what the previous handler returns
.callold:
        push    ds
        push    bp
        pushf
        call    far [cs:OLDINT13]
        pop     bp
        pop     ds
        ret
.nested:                                ; another request owns the state
        popf
        jmp     .plain
.release:                               ; cylinder 0: the state given back
        mov     byte [cs:BUSY], 0
        jmp     .plain

        ; -- the choice by the state
.ours:
        pushf                           ; keep IF as the request came in
        cli
        cmp     byte [cs:BUSY], 0
        jne     .nested
        inc     byte [cs:BUSY]          ; 0 to 1; POPF undoes its flags
        popf
        cmp     word [cs:LASTERR], 0
        je      .record
        cmp     ah, DISK_RESET
        je      .resetanswer
        test    cx, DISK_CYL10_MASK     ; cylinder 0: never answered from memory
        jz      .release
        cmp     cx, [cs:LASTCX]
        jne     .record
        cmp     dx, [cs:LASTDX]
        jne     .record
        ; Another count is another request: after a failed read of a whole
        ; track, the read of its first sector alone must reach the drive.
        cmp     al, [cs:LASTAL]
        je      .repeat

        ; -- recorded call
.record:
        and     word [cs:LASTERR], 0    ; (the flags do not matter yet)
        mov     [cs:LASTCX], cx
        mov     [cs:LASTDX], dx
        mov     [cs:LASTAL], al
        call    .callold
        jnc     .done
        pushf                           ; the previous handler's flags ...
        ; Statuses of the drive, the door or the buffer say nothing of the
        ; sectors: a retry may cure them, so they are handed back but not
        ; remembered, and nothing is pending.
        cmp     ah, DISKST_DISK_CHANGED
        je      .handback
        cmp     ah, DISKST_DMA_OVERRUN
        je      .handback
        cmp     ah, DISKST_DMA_BOUNDARY
        je      .handback
        cmp     ah, DISKST_TIMEOUT
        je      .handback
        ; 11h (a hard disk's data corrected by ECC) is no failure of the
        ; sectors: the buffer holds them, read. A repeat answered from
        ; memory would hand back the status with nothing in its buffer.
        cmp     ah, DISKST_ECC_CORRECTED
        je      .handback
        mov     [cs:LASTERR], ax
        mov     [cs:LASTCX], cx
        mov     [cs:LASTDX], dx
        push    ax                      ; a new failure: its first RETRIES
        mov     al, [cs:RETRIES]        ; repeats still reach the drive
        mov     [cs:TRIESLEFT], al
        pop     ax
        call    BEEP
        call    PAUSED                  ; answered now, the beep over
.handback:
        popf                            ; ... are what the requester gets
.done:
        mov     byte [cs:BUSY], 0       ; MOV leaves the flags alone
        retf    DROP_FLAGS

        ; -- reset answer
.resetanswer:
        mov     ah, DISKST_OK
        clc
        ; fall into .answer with the carry to hand back in CF
; hands back the reset or the repeat answer: AX and CF as chosen
.answer:
        ; No MOV, PUSH or PUSHF below changes CF, so the PUSHF takes the
        ; chosen carry along with the filter's own DF (the requester's) and
        ; TF (as entered). IF is then taken from the requester's flags word,
        ; so a requester that asked with interrupts enabled gets them back;
        ; IF lies in the high byte of a flags word, so that byte is enough:
        ; the two high bytes XORed and masked to IF hold IF just where they
        ; differ, and XORed into the answer's they change only that bit.
        mov     byte [cs:BUSY], 0
        push    bp
        push    ax
        pushf
        mov     bp, sp                  ; SS:BP the ANSWERFRAME
        mov     al, [bp + ANSWERFRAME.flags + 1]
        xor     al, [bp + ANSWERFRAME.iframe + IFRAME.flags + 1]
        and     al, FLAG_IF_HIGH
        xor     [bp + ANSWERFRAME.flags + 1], al
        popf
        pop     ax
        pop     bp
        retf    DROP_FLAGS

        ; -- repeat answer
.repeat:
        ; A repeat after a pause: a person's Retry, which reaches the drive
        ; once as the failure's first request did.
        call    PAUSED
        ja      .record
        cmp     byte [cs:TRIESLEFT], 0  ; /Rn: repeats left for the drive
        jne     .retry
        mov     ax, [cs:LASTERR]
        stc
        jmp     .answer
.retry:
        dec     byte [cs:TRIESLEFT]
        call    .callold
        jc      .done                   ; failed again: still pending
        mov     word [cs:LASTERR], 0    ; read at last: nothing pending
        jmp     .done                   ; (MOV keeps the handler's flags)

; ---------------------------------------------------------------------------
; PAUSED - has the pending failure's last answer been more than RETRY_PAUSE
; ticks ago? This answer becomes the last. The tick count's low word is
; enough (a pause is measured in ticks, not hours); the midnight wrap of
; the count can only make one repeat reach the drive.
; INP LASTTICK
; OUT flags of CMP ticks since, RETRY_PAUSE: JA when paused; LASTTICK the
;     BIOS tick count now (0040:006C, read through segment 0)
; CHG flags
; ---------------------------------------------------------------------------
PAUSED:
        push    ax
        push    ds
        xor     ax, ax
        mov     ds, ax
        mov     ax, [BDA_SEGMENT * 16 + BDA_TICKS]
        pop     ds
        push    ax
        sub     ax, [cs:LASTTICK]       ; AX = ticks since the last answer
        pop     word [cs:LASTTICK]
        cmp     ax, RETRY_PAUSE
        pop     ax                      ; POP leaves the flags alone
        ret

; ---------------------------------------------------------------------------
; BEEP - a short high beep, 3500 Hz for 10 ms.
; (tests) the code up to DELAY as the beep's; no tick from .mode to .sounding
; INP nothing
; OUT the tone sounded; interrupts enabled (the delay needs the timer tick)
; CHG IF; no register
; ---------------------------------------------------------------------------
BEEP:
        push    ax
        ; The previous handler may have returned with interrupts enabled; a
        ; tick handler that sounds the speaker itself must not come between
        ; the mode byte and the divisor's bytes, or between the read and the
        ; write of port 61h.
        cli
        mov     al, PIT_CH2_SQUARE
        out     PORT_PIT_MODE, al
.mode:                                  ; (tests)
        mov     ax, BEEP_DIVISOR
        out     PORT_PIT_CHANNEL2, al
        mov     al, ah
        out     PORT_PIT_CHANNEL2, al
        in      al, PORT_SPEAKER
        or      al, SPEAKER_ON_BITS
        out     PORT_SPEAKER, al
.sounding:                              ; (tests)
        sti                             ; the wait needs the tick
        mov     ax, BEEP_MS
        call    DELAY                   ; (BEEP keeps AX, DELAY the rest)
        in      al, PORT_SPEAKER
        and     al, SPEAKER_OFF_MASK
        out     PORT_SPEAKER, al
        pop     ax
        ret

; ---------------------------------------------------------------------------
; DELAY - busy-waits AX milliseconds: LOOPSPERMS turns of a loop a ms. The
; first call of a run has the loop timed first (CALIBRATE), and that time
; counts towards AX; later calls wait AX ms or a little less. The count of
; turns is 32 bits, and the product for the wait stops at FFFFFFFFh rather
; than wrap.
; (tests) the code up to CALIBRATE as the wait's
; INP AX ms; interrupts enabled for the first call (the timing watches the
;     tick count)
; OUT LOOPSPERMS set, at least 1
; CHG AX, flags
; ---------------------------------------------------------------------------
DELAY:
        push    bx
        push    cx
        push    dx
        push    si
        push    es
        xchg    ax, cx                  ; CX = the ms
        mov     ax, BDA_SEGMENT
        mov     es, ax
        mov     ax, [cs:LOOPSPERMS]
        mov     dx, [cs:LOOPSPERMS.high]
        mov     bx, ax
        or      bx, dx
        jnz     .timed
        call    CALIBRATE               ; DX:AX = 0 in, LOOPSPERMS out
        sub     cx, CAL_MS              ; the timing took CAL_MS of the wait
        jbe     .done
.timed:
        ; DX:AX = DX:AX * CX
        mov     si, ax
        mov     ax, dx
        mul     cx
        or      dx, dx
        jnz     .longest
        xchg    ax, si                  ; SI = high word * CX, AX = low word
        mul     cx
        add     dx, si
        jnc     .turns
.longest:
        mov     ax, 0FFFFh
        mov     dx, ax
.turns:
        ; The loop below makes DX + 1 passes of AX turns (0 meaning 65536);
        ; when AX is 0, DX passes of 65536 make the count. CMP sets the carry
        ; just when AX is 0 (below 1), and SBB then takes that pass off. The
        ; count is at least 1, so DX does not go below 0.
        cmp     ax, 1
        sbb     dx, 0
.spin:
        ; One turn costs what a turn of CALIBRATE's loop costs: the same
        ; tick read, a compare of the same size (CMP BX,BX never branches)
        ; and a step with the same branch. CALIBRATE's carry into the upper
        ; count and its look at the timer chip once in 256 turns make its
        ; turns a little dearer, so a wait lasts a little less than asked,
        ; never more.
        mov     bx, [es:BDA_TICKS]
        cmp     bx, bx
        jne     .done
        dec     ax
        jnz     .spin
        sub     dx, 1
        jnc     .spin                   ; ends when DX passes below 0
.done:
        pop     es
        pop     si
        pop     dx
        pop     cx
        pop     bx
        ret

; ---------------------------------------------------------------------------
; CALIBRATE - times DELAY's loop against the BIOS tick count: waits for the
; count to change, then counts loop turns over CAL_TICKS further changes
; (changes are counted, not a difference, so the midnight wrap of the count
; does no harm) and sets LOOPSPERMS = turns / CAL_MS. The count of turns is
; 32 bits, so the wait holds from a 4.77 MHz 8088 to a machine many
; thousand times faster: the count stops at FFFFFFFFh rather than wrap, and
; the division is made high word first so that neither DIV can overflow.
; A tick that cannot come: the failed request may have been made with the
; timer's IRQ 0 masked, from the timer interrupt itself (IRQ 0 in service
; until its handler ends), under a tool whose own INT 08h handler does not
; chain to the BIOS's (the count stands still while the ticks come), or
; with timer channel 0 stopped. The tick count cannot tell these from a
; slow tick, nor can the number of turns, which depends on the machine's
; speed; so once in 256 turns TICKSTILL looks at channel 0's own counter,
; which runs at its fixed 1.19 MHz whatever the interrupt handlers do. The
; timing gives up, and LOOPSPERMS becomes LOOPS_DEFAULT, when the counter
; says that TIME_MOST of its counts (less what the last watch left of its
; low word) have gone by since the last change of the tick count (two and a
; half to three ticks' time in the BIOS's mode 3), or when it has
; read the same more than SAME_MOST times in a row (stopped). The time is
; what the counter went down by from one look to the next, so it holds
; whatever reload value and mode a program gave channel 0: one that runs
; the timer faster and calls the BIOS's tick every Nth interrupt (sound
; drivers, timing programs) restarts the counter many times a tick while
; the tick count advances as ever. Where the counter started again from
; its reload value between two looks, the count it last read is what is
; sure to have gone by; so the time is never taken for more than it was,
; and a timing that works never gives up. Both are counted in time, not
; in turns, so a fast machine gives up no sooner, and the 8088 gives up
; within some 0.2 s.
; LOOPS_DEFAULT is below the 8088's rate, so a wait with it lasts AX ms or
; less on the slowest PC and less on a faster one: the beep may be short,
; never long. The give-up is counted as CAL_MS of the wait, as a timing is.
; (tests) the code up to NEWINT23 as the timing's (TICKSTILL's with it)
; INP DX:AX 0 (the count of turns); ES = BDA_SEGMENT; interrupts enabled
; OUT LOOPSPERMS and DX:AX the turns a ms, at least 1
; CHG BX, SI, flags
; ---------------------------------------------------------------------------
CALIBRATE:
        push    cx
        call    TICKSTILL               ; the counter's first reading
        mov     cx, CAL_TICKS + 1       ; the first change starts the count
        mov     si, [es:BDA_TICKS]
.fresh:
        ; The time's low word is left as the last watch left it: the time
        ; allowed is at most 65535 counts less than TIME_MOST, which holds
        ; more than two ticks of the BIOS's mode 3.
        mov     word [cs:WATCHLEFT.timehigh], (SAME_MOST << 8) | (TIME_MOST >> 16)
.turn:
        mov     bx, [es:BDA_TICKS]
        cmp     bx, si
        jne     .tick
        inc     al
        jnz     .turn
        ; Once in 256 turns: the carry into the count's upper bits, and a
        ; look at the timer chip.
        inc     ah
        jnz     .look
        inc     dx
        jz      .most
.look:
        call    TICKSTILL
        jnc     .turn                   ; the tick may still come
        mov     ax, LOOPS_DEFAULT
        cwd
.store:
        mov     [cs:LOOPSPERMS], ax
        mov     [cs:LOOPSPERMS.high], dx
        pop     cx
        ret
.most:
        mov     ax, 0FFFFh              ; the count would wrap: keep the most
        mov     dx, ax
        jmp     .divide
.tick:
        mov     si, bx
        cmp     cx, CAL_TICKS + 1
        jne     .counted
        xor     ax, ax                  ; counting starts at a tick's edge
        cwd
.counted:
        dec     cx
        jnz     .fresh
.divide:
        mov     bx, CAL_MS
        xchg    ax, si                  ; SI = low word of the count
        mov     ax, dx
        xor     dx, dx
        div     bx                      ; high word; DX = remainder < CAL_MS
        xchg    ax, si                  ; SI = high quotient, AX = low word
        div     bx                      ; DX < BX, so the quotient fits
        mov     dx, si
        or      si, ax                  ; ZF set: DX:AX is 0
        jnz     .store
        inc     ax                      ; 0 stays "not timed yet"
        jmp     .store

; ---------------------------------------------------------------------------
; TICKSTILL - reads timer channel 0's counter through a latch (so that its
; two bytes belong together) and tells whether the tick stands still: since
; CALIBRATE last filled WATCHLEFT, the counter has gone down by TIME_MOST
; counts in all, or read the same more than SAME_MOST times in a row.
; No interrupt comes between the latch and the second read: a handler that
; read or reprogrammed channel 0 there would take SKIPBAD's latched count
; for its own, or leave the chip's byte order one byte off for every reader
; after it.
; (tests) no tick from .latched to .read
; INP WATCHLEFT, PITLAST; interrupts enabled (CALIBRATE's)
; OUT CF set when the tick stands still; PITLAST the count read; interrupts
;     enabled
; CHG flags
; ---------------------------------------------------------------------------
%if WATCHLEFT.timehigh != WATCHLEFT.time + 2 || WATCHLEFT.same != WATCHLEFT.timehigh + 1 || (TIME_MOST & 0FFFFh) != 0
%error "CALIBRATE fills the time's high byte and the readings with one word"
%endif
TICKSTILL:
        push    ax
        push    bx
        cli
        mov     al, PIT_CH0_LATCH
        out     PORT_PIT_MODE, al
.latched:                               ; (tests)
        in      al, PORT_PIT_CHANNEL0
        xchg    ax, bx                  ; BL = the low byte
        in      al, PORT_PIT_CHANNEL0
.read:                                  ; (tests)
        sti                             ; enabled, as CALIBRATE runs
        mov     bh, al                  ; BX = the count
        mov     ax, bx
        xchg    ax, [cs:PITLAST]        ; AX = the last count
        sub     ax, bx                  ; what it went down by, unless it
        mov     bx, WATCHLEFT.same      ; started again (borrow); MOV keeps
        je      .standing               ; SUB's flags
        mov     byte [cs:bx], SAME_MOST ; moving: not stopped
        jae     .gone
        ; Started again from its reload value, which is not known: the last
        ; count read went by at least (the count now added back to AX).
        add     ax, [cs:PITLAST]
.gone:
        sub     [cs:bx + WATCHLEFT.time - WATCHLEFT.same], ax
        sbb     byte [cs:bx + WATCHLEFT.timehigh - WATCHLEFT.same], 0 ; CF: no time left
        jmp     .done
.standing:
        sub     byte [cs:bx], 1         ; CF: no reading was left
.done:
        pop     bx
        pop     ax                      ; POP leaves the flags alone
        ret

; ---------------------------------------------------------------------------
; NEWINT23 - Ctrl-C / Ctrl-Break while the command runs.
; (tests) where the timing's code ends
; INP DOS's Ctrl-C call
; OUT the program that is running (the command) is aborted as usual: carry
;     set and RETF, which leaves the flags word on the stack, tells DOS to
;     end it. A Ctrl-C met while SKIPBAD itself is the running program (in
;     one of its own DOS calls before or after the command, or on its way
;     to staying resident, BYPASS set) is ignored with IRET, so that
;     SKIPBAD cannot be ended with NEWINT13 still hooked or its filter
;     still called. For another program with BYPASS set: passed on to
;     OLDINT23 by a far jump.
; CHG CF when aborting; nothing else
; ---------------------------------------------------------------------------
NEWINT23:
        call    ISSELF
        je      BREAKIGNORED
        cmp     byte [cs:BYPASS], 0
        jne     .jump
        stc
        retf
.jump:
        jmp     far [cs:OLDINT23]
; The Ctrl-C handler of STAYAFTEREND's way to staying resident: ignores
; every Ctrl-C, whichever program is current.
BREAKIGNORED:
        iret

; ---------------------------------------------------------------------------
; NEWINT24 - critical errors while the command runs.
; INP DOS's critical error call
; OUT when SKIPBAD itself is the running program (loading the interpreter
;     failed on the disk, or a close or write on its way to staying
;     resident) AL = CRITICAL_FAIL, so that the call comes back with an error
;     instead of ending SKIPBAD; for any other program the previous handler
;     answers (far jump, frame untouched).
; CHG AL when answering
; ---------------------------------------------------------------------------
NEWINT24:
        call    ISSELF
        je      CRITFAILED
        jmp     far [cs:OLDINT24]
; The critical error handler of STAYAFTEREND's way to staying resident: fails
; every call, whichever program is current.
CRITFAILED:
        mov     al, CRITICAL_FAIL
        iret

; ---------------------------------------------------------------------------
; ISSELF - is SKIPBAD the running program?
; INP nothing
; OUT ZF set when the current PSP is SKIPBAD's (= CS)
; CHG flags
; ---------------------------------------------------------------------------
ISSELF:
        push    ax
        push    bx
        mov     ah, DOS_GET_PSP         ; one of the calls safe in INT 23h/24h
        int     INT_DOS
        mov     ax, cs
        cmp     bx, ax
        pop     bx
        pop     ax
        ret

; ---------------------------------------------------------------------------
; TERMGUARD - the last resort. SKIPBAD's PSP terminate address points here
; while its handlers are hooked, so any end of SKIPBAD that bypasses its
; own way back (an abort while it is the running program, or a command
; that ends SKIPBAD's process under itself) comes here. DOS has closed
; SKIPBAD's files, freed its environment and switched to the parent's
; stack; the held part, which DOS holds while the command runs (see RUN),
; is still allocated. Each vector of HOOKTAB that still points at SKIPBAD
; is put back by writing the vector table directly, with interrupts off.
; When none was taken over, the held part is freed as DOS would have
; freed it, and TOPARENT goes to the parent's terminate address. When a
; program hooked in front of SKIPBAD's handler, the end takes the way of
; RUN after such a run: the handlers pass all on (BYPASS) and SKIPBAD stays
; resident (STAYAFTEREND).
; Not a word goes on the parent's stack. DOS comes here on it just above
; the registers that it kept there at the parent's exec call, and when
; SKIPBAD stays resident, DOS returns from that second end through the
; words there once more; anything pushed here would come back to the
; parent in its registers. So TERMGUARD goes over to SKIPBAD's own stack
; first and keeps the parent's registers, as DOS returned them, at its top
; (KEPTREGS), and both ways go back to the parent through TOPARENT, which
; puts them back: the parent gets from this end what it gets from every
; other end.
; (tests) the code up to COPYFARPTR as TERMGUARD's (TOPARENT's and
;     STAYAFTEREND's with it); no tick from .entry to .restored
; INP as DOS ends a program
; OUT never returns: through TOPARENT, or into STAYAFTEREND
; ---------------------------------------------------------------------------
TERMGUARD:
        mov     [cs:PARENTSS], ss
        ; SKIPBAD's PSP terminate address points here, so its segment word
        ; is CS: SS is loaded from it without a register, and MOV SS holds
        ; interrupts off until the XCHG after it is done, which keeps the
        ; parent's SP and takes PARENTSP's STACKTOP (TERMGUARD runs once).
        mov     ss, [cs:PSP.terminate + FARPTR.segment]
        xchg    sp, [cs:PARENTSP]
        pushf                           ; KEPTREGS, from its top down
        cli
        push    ax
        push    bx
        push    cx
        push    dx
        push    si
        push    di
        push    bp
        push    ds
        push    es
        xor     ax, ax
        mov     ds, ax                  ; the vector table
        mov     si, HOOKTAB
.entry:                                 ; (tests)
        mov     al, [cs:si + HOOK.interrupt]
        mov     bx, FARPTR_size
        mul     bl                      ; AX = the vector's offset
        xchg    ax, bx
        push    si
        mov     ax, [cs:si + HOOK.handler]
        mov     si, [cs:si + HOOK.save]
        cmp     [bx + FARPTR.offset], ax
        jne     .other
        mov     ax, cs
        cmp     [bx + FARPTR.segment], ax
        jne     .other
        call    COPYFARPTR
        jmp     .next
.other:
        ; Not SKIPBAD's: taken over, unless it is the saved vector (DOS
        ; puts INT 23h and 24h back from the PSP before it comes here).
        mov     ax, [cs:si + FARPTR.offset]
        cmp     [bx + FARPTR.offset], ax
        jne     .taken
        mov     ax, [cs:si + FARPTR.segment]
        cmp     [bx + FARPTR.segment], ax
        je      .next
.taken:
        mov     byte [cs:BYPASS], 1
.next:
        pop     si
        add     si, HOOK_size
        cmp     si, HOOKTAB_END
        jb      .entry
.restored:                              ; (tests)
        cmp     byte [cs:BYPASS], 0
        je      .free
        ; DOS has put INT 23h and 24h back from the PSP, and the calls of
        ; STAYAFTEREND run for the parent and then for SKIPBAD: until DOS has
        ; kept the block no Ctrl-C or critical error may end SKIPBAD, which
        ; would free the filter under the program in front. DOS puts both
        ; back from the PSP once more when SKIPBAD ends resident.
        mov     word [INT_CTRL_BREAK * FARPTR_size + FARPTR.offset], BREAKIGNORED
        mov     [INT_CTRL_BREAK * FARPTR_size + FARPTR.segment], cs
        mov     word [INT_CRITICAL_ERROR * FARPTR_size + FARPTR.offset], CRITFAILED
        mov     [INT_CRITICAL_ERROR * FARPTR_size + FARPTR.segment], cs
        mov     dx, cs
        call    SETOWNER                ; SKIPBAD's own block again
        mov     ds, dx
        mov     es, dx
        ; DOS comes here with the flags of the parent's exec call, whose
        ; direction flag is the parent's own; PUTERROR reads upward.
        cld
        sti
        jmp     STAYAFTEREND
.free:
%if MCB_FREE != 0
%error "TERMGUARD clears DX for MCB_FREE"
%endif
        xor     dx, dx                  ; MCB_FREE
        call    SETOWNER
        ; fall into TOPARENT

; ---------------------------------------------------------------------------
; TOPARENT - goes back to the parent after an end through TERMGUARD: INT 22h
; (which DOS has just set from PSP:0Ah) to the parent's terminate address
; again, the parent's registers and flags from KEPTREGS, its stack from
; PARENTSS:PARENTSP, and the jump to OLDTERM, as DOS goes there from any
; end. Fallen into from TERMGUARD, and entered by DOS as SKIPBAD's
; terminate address after STAYAFTEREND's end, with whatever registers and
; stack DOS returned with from there.
; INP KEPTREGS, PARENTSS, PARENTSP, OLDTERM
; OUT never returns: to the parent's terminate address, every register and
;     the flags as DOS gave them to TERMGUARD
; ---------------------------------------------------------------------------
TOPARENT:
        cli
        mov     ax, cs
        mov     ss, ax
        mov     sp, STACKTOP - KEPTREGS_size
        xor     ax, ax
        mov     ds, ax
        mov     bx, INT_TERMINATE_ADDRESS * FARPTR_size
        mov     si, OLDTERM
        call    COPYFARPTR
        pop     es
        pop     ds
        pop     bp
        pop     di
        pop     si
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        popf                            ; interrupts as the parent had them
        mov     ss, [cs:PARENTSS]       ; MOV SS holds interrupts off until
        mov     sp, [cs:PARENTSP]       ; MOV SP is done
        jmp     far [cs:OLDTERM]

; ---------------------------------------------------------------------------
; STAYAFTEREND - the end of TERMGUARD when a program hooked in front of
; SKIPBAD's handler and SKIPBAD's process was then ended under it: the
; same end as RUN's after such a run (STAYRESIDENT). DOS has closed
; SKIPBAD's files and freed its environment already; the line goes out
; through the parent's handles (the parent is the current process now).
; SKIPBAD's process is made current again and ends resident, its terminate
; address at TOPARENT, so that DOS's return from this second end goes back
; to the parent with the registers of the first, on the parent's stack.
; DOS keeps the caller's registers and SS:SP in the current process's PSP
; at each call, and a process that ends goes back to its parent through
; the registers kept where the parent's PSP says. The line's calls are made
; as the parent, on SKIPBAD's stack, below KEPTREGS: DOS returns from the
; second end there, and TOPARENT then puts the parent's own stack back
; (the parent's next DOS call keeps its own again). Jumped to from
; TERMGUARD; jumps to KEEPHELD.
; INP SS = DS = ES = CS, SP below KEPTREGS; BYPASS set; DF clear
; OUT never returns
; ---------------------------------------------------------------------------
STAYAFTEREND:
        mov     al, ST_RESIDENT
        call    PUTERROR
        mov     bx, cs
        mov     ah, DOS_SET_PSP
        int     INT_DOS
        mov     word [PSP.terminate + FARPTR.offset], TOPARENT
        jmp     KEEPHELD

; ---------------------------------------------------------------------------
; COPYFARPTR - copies a far pointer kept in SKIPBAD's segment to another
; place; TERMGUARD puts vectors back with it, straight into the vector
; table.
; (tests) where TERMGUARD's code ends
; INP CS:SI the FARPTR to copy; DS:BX where it goes
; OUT DS:BX the same FARPTR
; CHG AX
; ---------------------------------------------------------------------------
COPYFARPTR:
        mov     ax, [cs:si + FARPTR.offset]
        mov     [bx + FARPTR.offset], ax
        mov     ax, [cs:si + FARPTR.segment]
        mov     [bx + FARPTR.segment], ax
        ret

; ---------------------------------------------------------------------------
; SETOWNER - writes the owner of SKIPBAD's block (PSP and held part) into
; the memory control block in front of the PSP.
; INP DX the owner
; OUT the block's MCB.owner = DX
; CHG flags but CF (DEC leaves CF)
; ---------------------------------------------------------------------------
SETOWNER:
        push    ds
        push    bx
        mov     bx, cs
        dec     bx
        mov     ds, bx
        mov     [MCB.owner], dx
        pop     bx
        pop     ds
        ret

; The vectors that SKIPBAD hooks while the command runs, entries of HOOK
; (frames.inc) read by their names, in the order of hooking; they are put
; back in the reverse order (INT 13h first).
HOOKTAB:
        istruc HOOK
        at HOOK.interrupt,  db INT_CTRL_BREAK
        at HOOK.save,       dw OLDINT23
        at HOOK.handler,    dw NEWINT23
        iend
        istruc HOOK
        at HOOK.interrupt,  db INT_CRITICAL_ERROR
        at HOOK.save,       dw OLDINT24
        at HOOK.handler,    dw NEWINT24
        iend
        istruc HOOK
        at HOOK.interrupt,  db DISK_VECTOR
        at HOOK.save,       dw OLDINT13
        at HOOK.handler,    dw NEWINT13
        iend
HOOKTAB_END:

OLDINT23:   dd 0                ; FARPTRs of the vectors before the hooks
OLDINT24:   dd 0
OLDTERM:    dd 0                ; PSP:0Ah as DOS set it
PARENTSP:   dw STACKTOP         ; the parent's stack as DOS entered TERMGUARD
PARENTSS:   dw 0

HANDLERS_END:

; ======================================================= held: the run
; What runs after the memory past HELD_END has gone back to DOS.

; Set before RUN by the transient part
COMSPEC:    dd 0                ; FARPTR: the interpreter's path (in the environment)
EXECBLOCK:                      ; the exec parameter block (EXEC_ENVIRONMENT ...)
.environment: dw 0              ; 0: a copy of SKIPBAD's environment
.tail:      dw PSP.taillength, 0    ; FARPTRs, segments filled in
.fcb1:      dw PSP.fcb1, 0
.fcb2:      dw PSP.fcb2, 0
.end:

%if EXECBLOCK.environment - EXECBLOCK != EXEC_ENVIRONMENT || EXECBLOCK.tail - EXECBLOCK != EXEC_TAIL || EXECBLOCK.fcb1 - EXECBLOCK != EXEC_FCB1 || EXECBLOCK.fcb2 - EXECBLOCK != EXEC_FCB2 || EXECBLOCK.end - EXECBLOCK != EXEC_BLOCK_SIZE
%error "EXECBLOCK is laid out as DOS reads an exec parameter block"
%endif

; ---------------------------------------------------------------------------
; RUN - runs the command through the interpreter (the hooks are in force),
; puts the hooks back and ends the program. It is jumped to, never called:
; the frames below it belong to the transient part, which is gone once the
; memory goes back to DOS, so it starts on an empty stack (START set SP to
; STACKTOP, and every call since has returned) and never returns. Jumped to
; from MAIN; falls into STAYRESIDENT when a program took a hooked vector
; over; jumps to EXECFAILED when the exec fails.
; INP COMSPEC, EXECBLOCK, the interpreter's tail at PSP:80h; DS = ES = CS;
;     SP = STACKTOP
; OUT never returns: ends with the interpreter's status (EXIT), through
;     EXECFAILED with ST_NOMEMORY or ST_NOLOAD, or stays resident with
;     ST_RESIDENT (STAYRESIDENT)
; ---------------------------------------------------------------------------
RUN:
        ; Everything past HELD_END goes back to DOS, so the interpreter and
        ; the command get as much memory as there is.
        mov     bx, HELD_PARAS
        mov     ah, DOS_RESIZE
        int     INT_DOS
        ; While the command runs DOS holds the held part, so that an end of
        ; SKIPBAD's process under the command does not free it: TERMGUARD
        ; then decides whether it is freed or stays resident.
        mov     dx, MCB_OWNER_DOS
        call    SETOWNER
        mov     bx, EXECBLOCK
        lds     dx, [COMSPEC]
        mov     ax, (DOS_EXEC << 8) | EXEC_LOAD_RUN
        int     INT_DOS
        ; DOS 2 loses every register but CS:IP in an exec; the stack was
        ; empty at the exec, so SP is STACKTOP again.
        mov     bx, cs
        cli
        mov     ss, bx
        mov     sp, STACKTOP
        sti
        mov     ds, bx
        mov     es, bx
        mov     dx, bx
        call    SETOWNER                ; SKIPBAD's again; CF is the exec's
        mov     bl, ST_NOMEMORY
        jc      EXECFAILED
        mov     ah, DOS_CHILD_STATUS
        int     INT_DOS
        call    UNHOOK
        jnc     EXIT
        ; fall into STAYRESIDENT

; ---------------------------------------------------------------------------
; STAYRESIDENT - the end of a run after which a program that the command
; left behind hooked a vector after SKIPBAD and so calls SKIPBAD's handler
; as its previous one. Freeing SKIPBAD would leave it calling into free
; memory, so the handlers (now plain far jumps, BYPASS) stay resident with
; the held part; the vectors are left as they are. Says so, closes the
; standard handles (a resident program keeps no files) and frees the
; environment. Fallen into from RUN; falls into KEEPHELD.
; INP BYPASS set; DS = ES = CS
; OUT never returns
; ---------------------------------------------------------------------------
STAYRESIDENT:
        mov     al, ST_RESIDENT
        call    PUTERROR
        CLOSE_STANDARD_HANDLES
        mov     es, [PSP.environment]
        mov     ah, DOS_FREE
        int     INT_DOS
        ; fall into KEEPHELD

; ---------------------------------------------------------------------------
; KEEPHELD - ends SKIPBAD resident with the held part and ST_RESIDENT; its
; environment, freed before, is no longer named in the PSP. Fallen into
; from STAYRESIDENT; jumped to from STAYAFTEREND.
; INP SKIPBAD's process current; DS = CS
; OUT never returns
; ---------------------------------------------------------------------------
KEEPHELD:
        mov     word [PSP.environment], 0
        mov     dx, HELD_PARAS
        mov     ax, (DOS_KEEP_RESIDENT << 8) | ST_RESIDENT
        int     INT_DOS

; ---------------------------------------------------------------------------
; EXECFAILED - the exec failed, so nothing ran: the status that says why,
; into ERREXIT. Jumped to from RUN.
; INP AX the DOS error of the exec; BL ST_NOMEMORY; DS = CS
; OUT never returns: ERREXIT with ST_NOMEMORY or ST_NOLOAD
; ---------------------------------------------------------------------------
EXECFAILED:
        cmp     ax, DOSERR_NO_MEMORY
        je      .why
        mov     bl, ST_NOLOAD
.why:
        xchg    ax, bx                  ; AL = the status
        ; fall into ERREXIT: nothing ran, so nothing took a vector over

; ---------------------------------------------------------------------------
; ERREXIT - nothing could run: puts the hooks back, writes the error line to
; stderr and ends the program with it as the status. Jumped to from MAIN,
; fallen into from EXECFAILED; falls into EXIT.
; INP AL ST_NOCOMSPEC .. ST_NOLOAD; DS = CS
; OUT never returns
; ---------------------------------------------------------------------------
ERREXIT:
        call    UNHOOK
        call    PUTERROR
        ; fall into EXIT

; ---------------------------------------------------------------------------
; EXIT - ends the program. Jumped to from RUN and CHECKROOM, fallen into
; from ERREXIT.
; INP AL the status
; OUT never returns
; ---------------------------------------------------------------------------
EXIT:
        mov     ah, DOS_EXIT
        int     INT_DOS

; ---------------------------------------------------------------------------
; UNHOOK - puts back, in the reverse order of HOOKTAB, each vector that still
; points at SKIPBAD's handler; then SKIPBAD's PSP terminate address. A
; vector that points elsewhere was hooked by someone after SKIPBAD: it is
; left alone and BYPASS is set. From then on SKIPBAD stays resident, so the
; vectors after it in that order (INT 24h and 23h, after INT 13h) are left
; hooked too: their guards keep a Ctrl-C or an Abort from ending SKIPBAD
; in the DOS calls of STAYRESIDENT, and DOS puts them back from the PSP
; when it has kept the block.
; INP DS = CS
; OUT CF set when a vector was taken over; ES = CS
; CHG BX, CX, DX, SI, DI, flags
; ---------------------------------------------------------------------------
UNHOOK:
        push    ax
        mov     si, HOOKTAB_END - HOOK_size
.entry:
        cmp     byte [BYPASS], 0
        jne     .next
        mov     al, [si + HOOK.interrupt]
        mov     ah, DOS_GET_VECTOR
        int     INT_DOS
        cmp     bx, [si + HOOK.handler]
        jne     .taken
        mov     cx, es
        mov     dx, cs
        cmp     cx, dx
        jne     .taken
        mov     di, [si + HOOK.save]
        mov     ah, DOS_SET_VECTOR      ; AL: the number, kept by DOS (as SETHOOKS)
        push    ds
        lds     dx, [di]
        int     INT_DOS
        pop     ds
        jmp     .next
.taken:
        mov     byte [BYPASS], 1
.next:
        sub     si, HOOK_size
        cmp     si, HOOKTAB
        jae     .entry
        les     ax, [OLDTERM]           ; SKIPBAD's terminate address as DOS set it
        mov     [PSP.terminate + FARPTR.offset], ax
        mov     [PSP.terminate + FARPTR.segment], es
        push    ds
        pop     es
        mov     al, [BYPASS]
        neg     al                      ; NEG sets CF exactly when AL was not 0
        pop     ax                      ; POP leaves the flags alone
        ret

; ---------------------------------------------------------------------------
; PUTERROR - writes the error line of one of SKIPBAD's own statuses to
; stderr: "SKIPBAD: " and the reason.
; INP AL ST_NOCOMSPEC .. ST_RESIDENT; DS = CS
; OUT the line on stderr
; CHG BX, CX, DX, SI, flags
; ---------------------------------------------------------------------------
%if ST_NOCOMSPEC < 128
%error "PUTERROR takes the statuses ST_NOCOMSPEC to ST_RESIDENT for above 127"
%endif
PUTERROR:
        push    ax
        ; Every own status is above 127, so CBW gives AX = status - 256.
        cbw
        xchg    ax, bx
        shl     bx, 1
        push    word [ERRTAB + bx - 2 * (ST_NOCOMSPEC - 256)] ; the reason's line
        mov     si, ERRPREFIX
        call    .write
        pop     si
        call    .write
        pop     ax
        ret
; writes the text at SI, whose first byte is its length; CHG AX, BX, CX, DX, SI
.write:
        lodsb
        cbw
        xchg    ax, cx
        mov     dx, si
        mov     bx, HANDLE_STDERR
        mov     ah, DOS_WRITE
        int     INT_DOS
        ret

; The lines of the statuses, in their order from ST_NOCOMSPEC; those met
; before the memory goes back to DOS (ERRCOMSPEC, ERRLONG) lie in the
; transient part.
ERRTAB:     dw ERRCOMSPEC, ERRLONG, ERRMEMORY, ERRLOAD, ERRRESIDENT
ERRPREFIX:  db ERRPREFIX_SIZE, "SKIPBAD: "
ERRPREFIX_SIZE equ $ - ERRPREFIX - 1
        ERRLINE ERRMEMORY, "not enough memory"
        ERRLINE ERRLOAD, "cannot load COMSPEC"
        ERRLINE ERRRESIDENT, "INT 13h taken over, staying resident"

; A build with HOLD_PARAS set (the normal build never sets it) pads the held
; part so that SKIPBAD holds that many paragraphs while the command runs, its
; stack still at the top, so that a test can run a case at several sizes.
%ifdef HOLD_PARAS
        times (HOLD_PARAS - PSP_PARAGRAPHS) * 16 - STACK_SIZE - ($ - $$) db 0
%endif
STACK:      times STACK_SIZE db 0
STACKTOP:

; The parent's registers as DOS entered TERMGUARD, pushed at the top of
; SKIPBAD's stack (the lowest first here) and popped by TOPARENT.
struc KEPTREGS
.es:        resw 1
.ds:        resw 1
.bp:        resw 1
.di:        resw 1
.si:        resw 1
.dx:        resw 1
.cx:        resw 1
.bx:        resw 1
.ax:        resw 1
.flags:     resw 1
endstruc

HELD_END:                       ; (tests: code below it is the held part's)
; paragraphs from the PSP to HELD_END (the image begins after the PSP)
HELD_PARAS  equ PSP_PARAGRAPHS + (HELD_END - $$ + 15) / 16

; ================================================================ transient

; ---------------------------------------------------------------------------
; START - the program's start: checks the DOS version and the block, splits
; the command tail into ARGC/ARGV and goes on to MAIN, which ends the
; program in every case.
; INP as DOS starts a .COM
; OUT never returns
; ---------------------------------------------------------------------------
START:
        cld
        mov     sp, STACKTOP            ; the stack lies in the held part
        call    CHECKDOS
        call    CHECKROOM
        call    SPLITARGS
        jmp     MAIN

; ---------------------------------------------------------------------------
; CHECKDOS - ends the program with one line and ST_OLDDOS before DOS 3.0,
; which has no get PSP (62h) for the Ctrl-C and critical error guards.
; DOS 1 answers 30h with AL 0 and has no 4Ch: its INT 21h returns, and
; INT 20h ends the program there (CS is the PSP).
; INP nothing
; OUT returns only on DOS 3.0 or later
; CHG AX, DX, flags
; ---------------------------------------------------------------------------
CHECKDOS:
        mov     ah, DOS_GET_VERSION
        int     INT_DOS                 ; AL = major version
        cmp     al, MAJOR_NEEDED
        jb      .old
        ret
.old:
        mov     dx, ERROLDDOS
        mov     ah, DOS_PRINT_STRING    ; the one way to write in every DOS
        int     INT_DOS
        mov     ax, (DOS_EXIT << 8) | ST_OLDDOS
        int     INT_DOS
        int     INT_PROGRAM_END

; ---------------------------------------------------------------------------
; CHECKROOM - DOS starts SKIPBAD in any block that holds its file, but the
; splitting buffers lie past the image, up to WORDS_END. In a smaller block
; they would overwrite whatever follows it (another program's memory, or
; the next memory control block), so the program ends with the sign-on and
; ST_NOMEMORY before anything is written past the image.
; INP PSP:02h; DS = CS
; OUT returns only when the block holds NEED_PARAS; otherwise never
; CHG AX, BX, CX, DX, SI, flags
; ---------------------------------------------------------------------------
CHECKROOM:
        mov     ax, [PSP.memorytop]
        mov     bx, cs
        sub     ax, bx                  ; AX = paragraphs of the block
        cmp     ax, NEED_PARAS
        jb      .short
        ret
.short:
        mov     si, SIGNON
        call    PUTLINE
        mov     al, ST_NOMEMORY
        call    PUTERROR
        jmp     EXIT

; ---------------------------------------------------------------------------
; MAIN - SKIPBAD's own flow: sign-on, usage, the command text, the run.
; Jumped to from START.
; INP ARGC, ARGV; DS = ES = CS; DF clear
; OUT never returns: ends the program itself in the two usage cases, through
;     ERREXIT when nothing can run and through RUN after a run
; ---------------------------------------------------------------------------
MAIN:
        mov     si, SIGNON
        call    PUTLINE
        call    GETRETRIES
        mov     bx, [CMDARG]
        cmp     [ARGC], bx
        jg      .given
        mov     si, USAGETEXT
        call    PUTLINE
        mov     ax, (DOS_EXIT << 8) | ST_USAGE
        int     INT_DOS
.given:
        shl     bx, 1
        mov     di, [ARGV + bx]
        mov     si, HELPWORD
        mov     cx, HELPWORD_SIZE       ; the NUL too: the whole word
        repe    cmpsb
        jne     .command
        mov     si, USAGETEXT
        call    PUTLINE
        mov     ax, (DOS_EXIT << 8) | ST_HELP
        int     INT_DOS
.command:
        call    BUILDCMD
        call    PREPARE
        call    SETHOOKS
        mov     al, [ERRSTATUS]
        or      al, al
        jz      RUN
        ; Nothing can run: the hooks go back at once.
        jmp     ERREXIT

; ---------------------------------------------------------------------------
; GETRETRIES - a first word /Rn (R in either case, n one digit, the whole
; word) is SKIPBAD's switch: RETRIES becomes n and the command begins with
; the next word (CMDARG 2). Any other first word is left to MAIN as before.
; INP ARGC, ARGV; DS = CS
; OUT RETRIES, CMDARG
; CHG AL, DI, flags
; ---------------------------------------------------------------------------
GETRETRIES:
        cmp     word [ARGC], 2
        jl      .done
        mov     di, [ARGV + 2]          ; ARGV[1]
        cmp     byte [di], SWITCH_SLASH
        jne     .done
        mov     al, [di + 1]
        or      al, LOWER_CASE_BIT      ; 'R' and 'r' both give 'r'
        cmp     al, RETRY_LETTER
        jne     .done
        mov     al, [di + 2]
        sub     al, '0'
        cmp     al, 9                   ; unsigned: not a digit is above 9
        ja      .done
        cmp     byte [di + 3], 0
        jne     .done
        mov     [RETRIES], al
        inc     word [CMDARG]
.done:
        ret

; ---------------------------------------------------------------------------
; BUILDCMD - joins ARGV[CMDARG] .. ARGV[ARGC-1] into CMDTEXT, a blank before
; each; the index I runs in BX. CMDTEXT is never written past its
; CMDTEXT_SIZE bytes: a text that does not fit is cut at CMDTEXT_ROOM
; characters and ERRSTATUS set to ST_TOOLONG.
; INP ARGC, ARGV, CMDARG; DS = ES = CS; DF clear
; OUT CMDTEXT, CMDLEN, maybe ERRSTATUS
; CHG AX, BX, SI, DI, flags
; ---------------------------------------------------------------------------
BUILDCMD:
        mov     di, CMDTEXT
        mov     bx, [CMDARG]
.arg:
        cmp     bx, [ARGC]
        jge     .end
        mov     si, SEPARATOR
        call    .append
        shl     bx, 1
        mov     si, [ARGV + bx]
        shr     bx, 1
        call    .append
        inc     bx
        jmp     .arg
.end:
        mov     byte [di], 0
        sub     di, CMDTEXT
        mov     [CMDLEN], di
        ret
; appends the NUL-terminated text at SI to DI, up to CMDTEXT + CMDTEXT_ROOM;
; CHG AL, SI, DI, maybe ERRSTATUS
.append:
        lodsb
        or      al, al
        jz      .appended
        cmp     di, CMDTEXT + CMDTEXT_ROOM
        jae     .full
        stosb
        jmp     .append
.full:
        mov     byte [ERRSTATUS], ST_TOOLONG
.appended:
        ret

; ---------------------------------------------------------------------------
; PREPARE - finds the interpreter and makes its command tail.
; INP CMDTEXT, CMDLEN; DS = ES = CS; DF clear
; OUT ERRSTATUS ST_NOCOMSPEC or ST_TOOLONG when nothing can run. Otherwise:
;     COMSPEC; the tail at PSP:80h: the switch character, "c", a blank,
;     CMDTEXT, CR (SKIPBAD's own tail has been split into ARGV already);
;     the two FCBs of the PSP blank; EXECBLOCK's segments. ES = CS.
; CHG AX, BX, CX, DX, SI, DI, flags
; ---------------------------------------------------------------------------
PREPARE:
        mov     si, COMSPECNAME
        mov     cx, COMSPECNAME_SIZE
        call    FINDENV
        jnc     .found
        mov     byte [ERRSTATUS], ST_NOCOMSPEC
        ret
.found:
        mov     [COMSPEC + FARPTR.offset], di
        mov     [COMSPEC + FARPTR.segment], es
        push    cs
        pop     es
        cmp     byte [ERRSTATUS], 0
        jne     .done
        cmp     word [CMDLEN], CMD_MAX
        jbe     .fits
        mov     byte [ERRSTATUS], ST_TOOLONG
.done:
        ret
.fits:
        mov     ax, (DOS_SWITCH_CHAR << 8) | SWITCH_CHAR_GET
        int     INT_DOS
        cmp     al, SWITCH_CHAR_NONE    ; not supported: the usual "/"
        jne     .switch
        mov     dl, SWITCH_SLASH
.switch:
        mov     di, PSP.taillength
        mov     ax, [CMDLEN]
        add     al, SWITCH_PREFIX_SIZE
        stosb
        mov     al, dl
        stosb
        mov     ax, ('c') | (BLANK << 8)
        stosw
        mov     si, CMDTEXT
        mov     cx, [CMDLEN]
        rep     movsb
        mov     al, CR
        stosb
        mov     di, PSP.fcb1
        call    .blankfcb
        mov     di, PSP.fcb2
        call    .blankfcb
        mov     [EXECBLOCK.tail + FARPTR.segment], cs
        mov     [EXECBLOCK.fcb1 + FARPTR.segment], cs
        mov     [EXECBLOCK.fcb2 + FARPTR.segment], cs
        ret
; writes a blank FCB (the part that EXEC copies) at DI; CHG AL, CX, DI
.blankfcb:
        xor     al, al
        stosb                           ; FCB.drive: the current drive
        mov     al, BLANK
        mov     cx, FCB.block - FCB.name    ; name and extension
        rep     stosb
        xor     al, al
        mov     cx, FCB_size - FCB.block
        rep     stosb
        ret

; ---------------------------------------------------------------------------
; FINDENV - finds an environment variable by its exact name.
; INP SI "NAME=" in DS; CX its length; DF clear
; OUT CF clear and ES:DI at the value, or CF set when there is none; SI and
;     CX as they came
; CHG AX, BX, DX, DI, ES, flags
; ---------------------------------------------------------------------------
FINDENV:
        mov     bx, si
        mov     dx, cx
        mov     ax, [PSP.environment]
        or      ax, ax
        jz      .none
        mov     es, ax
        xor     di, di
.entry:
        cmp     di, ENV_LIMIT
        jae     .none
        cmp     byte [es:di], 0
        je      .none
        mov     si, bx
        mov     cx, dx
        repe    cmpsb
        je      .found
        dec     di                      ; back to the byte that differed,
.skip:                                  ; which may be the entry's NUL
        cmp     di, ENV_LIMIT
        jae     .none
        mov     al, [es:di]
        inc     di
        or      al, al
        jnz     .skip
        jmp     .entry
.found:
        mov     si, bx
        mov     cx, dx
        clc
        ret
.none:
        mov     si, bx
        mov     cx, dx
        stc
        ret

; ---------------------------------------------------------------------------
; SETHOOKS - hooks each vector of HOOKTAB, saving the previous one in the
; entry's HOOK.save (INT 13h: OLDINT13), then points SKIPBAD's PSP
; terminate address at TERMGUARD. TERMGUARD compares the vectors with the
; saved ones, so it is armed only once they are all saved: a Ctrl-C at the
; first of these calls, before NEWINT23 is hooked, ends SKIPBAD the
; ordinary way, with nothing hooked and nothing held. From NEWINT23's hook
; on, SKIPBAD's own calls meet no Ctrl-C.
; INP DS = CS
; OUT the hooks in force; ES = CS
; CHG AX, BX, DX, SI, DI, flags
; ---------------------------------------------------------------------------
SETHOOKS:
        HOOK_TABLE HOOKTAB, HOOKTAB_END
        les     ax, [PSP.terminate]
        mov     [OLDTERM + FARPTR.offset], ax
        mov     [OLDTERM + FARPTR.segment], es
        mov     word [PSP.terminate + FARPTR.offset], TERMGUARD
        mov     [PSP.terminate + FARPTR.segment], cs
        push    cs
        pop     es
        ret

; ---------------------------------------------------------------------------
; PUTLINE - writes a text and a line end to stdout, each LF as CR LF.
; INP SI the NUL-terminated text; DS = CS
; OUT the text on stdout
; CHG AX, BX, CX, DX, SI, flags
; ---------------------------------------------------------------------------
PUTLINE:
.chunk:
        mov     dx, si
.scan:
        lodsb
        or      al, al
        jz      .last
        cmp     al, LF
        jne     .scan
        call    .write
        jmp     .chunk
.last:
        ; fall into .write for the last piece and the line end
; writes DX up to the byte before SI, then CR LF; CHG AX, BX, CX, DX
.write:
        mov     cx, si
        dec     cx
        sub     cx, dx
        mov     bx, HANDLE_STDOUT
        jcxz    .crlf                   ; (a write of 0 bytes would truncate)
        mov     ah, DOS_WRITE
        int     INT_DOS
.crlf:
        mov     dx, CRLF
        mov     cx, CRLF_SIZE
        mov     ah, DOS_WRITE
        int     INT_DOS
        ret

; ---------------------------------------------------------------------------
; SPLITARGS - splits the command tail into ARGC and ARGV. Blank, TAB and CR
; separate words; a double quote opens or closes a stretch that keeps
; blanks and TABs and also ends the word in progress; an empty pair gives
; no word; a backslash directly before a double quote gives a plain double
; quote; a stretch never closed ends with the tail. At most TAIL_BYTES bytes
; are read, fewer when the length byte or a CR says so.
; The words go to WORDS, one byte per tail byte at most plus a NUL each;
; ARGV gets ARGV_MAX entries at most.
; INP the PSP tail; DS = ES = CS; DF clear
; OUT ARGC (1 + the words), ARGV[1] .. ARGV[ARGC - 1], WORDS
; CHG AX, BX, CX, DX, SI, DI, flags
; ---------------------------------------------------------------------------
SPLITARGS:
        mov     word [ARGC], 1          ; ARGV[0], the program's path
        mov     si, PSP.tail
        mov     cl, [PSP.taillength]
        xor     ch, ch
        cmp     cx, TAIL_BYTES
        jbe     .bounded
        mov     cx, TAIL_BYTES
.bounded:
        add     cx, si                  ; CX = end of the tail
        mov     di, WORDS
        xor     dx, dx                  ; DL 1 in a word, DH 1 in a stretch
.next:
        cmp     si, cx
        jae     .end
        lodsb
        cmp     al, CR
        je      .end
        cmp     al, '\'
        jne     .notescape
        cmp     si, cx
        jae     .char
        cmp     byte [si], '"'
        jne     .char
        inc     si
        mov     al, '"'
        jmp     .char
.notescape:
        cmp     al, '"'
        jne     .notquote
        call    .endword
        xor     dh, 1
        jmp     .next
.notquote:
        or      dh, dh
        jnz     .char
        cmp     al, BLANK
        je      .separator
        cmp     al, TAB
        jne     .char
.separator:
        call    .endword
        jmp     .next
.char:
        or      dl, dl
        jnz     .store
        mov     dl, 1                   ; a new word begins here
        mov     bx, [ARGC]
        shl     bx, 1
        mov     [ARGV + bx], di
        inc     word [ARGC]
.store:
        stosb
        jmp     .next
.end:
        ; fall into .endword for the last word
; ends the word in progress, if any, with its NUL; CHG DL, DI
.endword:
        or      dl, dl
        jz      .noword
        mov     byte [di], 0
        inc     di
        xor     dl, dl
.noword:
        ret

; The command text: a blank before each argument, NUL-terminated. Read
; only by PREPARE, which copies it into the interpreter's tail, so it need
; not outlive the memory that goes back to DOS before the exec.
CMDTEXT:    times CMDTEXT_SIZE db 0 ; (tests)

; The sign-on and the usage text are SKIPBAD's own texts, kept byte for
; byte as the program has always shown them: "prameter" in the usage text
; stays misspelt for that reason alone. Both are NUL-terminated, every line
; end an LF, which PUTLINE writes as CR LF.
SIGNON:     db LF, "SKIPBAD 1.10 - repeats of a failed disk read fail at once - "
            db "22 March 1997", 0
USAGETEXT:  db LF
            db "Usage: ", LF
            db "    SKIPBAD command prameter ...", LF
            db "    SKIPBAD /Rn command ...", LF
            db "        n (0-9): a failed read's next n repeats still reach the drive", LF
            db "examples: ", LF
            db "    SKIPBAD NDD", LF
            db "    SKIPBAD NDD A: ", LF
            db "    SKIPBAD DISKFIX", LF
            db "    SKIPBAD /R2 NDD A:", LF
            db "    ... ...", 0
HELPWORD:   db "/?", 0
HELPWORD_SIZE   equ $ - HELPWORD
RETRY_LETTER    equ 'r'         ; /Rn, either case
SEPARATOR:  db " ", 0
ERROLDDOS:  db "SKIPBAD: DOS 3.0 or later needed", CR, LF, "$"
        ERRLINE ERRCOMSPEC, "no COMSPEC"
        ERRLINE ERRLONG, "command too long"
COMSPECNAME: db "COMSPEC="
COMSPECNAME_SIZE equ $ - COMSPECNAME
CRLF:       db CR, LF
CRLF_SIZE   equ $ - CRLF

ERRSTATUS:  db 0                ; 0, or the error status: why nothing can run
CMDARG:     dw 1                ; ARGV index of the command's first word
ARGC:       dw 0                ; ARGV's entries, ARGV[0] included
CMDLEN:     dw 0                ; characters in CMDTEXT, its NUL apart

IMAGE_END:
; Past the end of the image: the argument splitting buffers. ARGV[0], the
; program's path, is counted in ARGC but not kept, since nothing reads it:
; the table ARGTAB begins with ARGV[1], and ARGV names the place where
; ARGV[0] would lie, so that ARGV + 2 * I is the entry of ARGV[I]. Every
; entry is the offset of a word in WORDS, in SKIPBAD's segment.
ARGV_MAX    equ TAIL_BYTES      ; a word per tail byte at most
ARGTAB      equ IMAGE_END                       ; ARGV_MAX words
ARGV        equ ARGTAB - 2
WORDS       equ ARGTAB + 2 * ARGV_MAX           ; 2 * TAIL_BYTES bytes
WORDS_END   equ WORDS + 2 * TAIL_BYTES
; paragraphs from the PSP to WORDS_END: what the block must hold (tests)
NEED_PARAS  equ PSP_PARAGRAPHS + (WORDS_END - $$ + 15) / 16
