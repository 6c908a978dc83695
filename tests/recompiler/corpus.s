| A 68000 program that puts every instruction kind and addressing mode the recompiler translates
| to work on a table of awkward values, storing each result and the status register after it, so
| that verification compares every native block with the interpreter. It runs as the system ROM:
| each section once, then a report on the fix layer, then it idles.
|
| The report (system font, from fix row 4, column 2) shows the end marker and the tallies the
| corpus test checks against the verification line: the sections that ran, the zero divides and
| the trapping CHKs taken (counted by their handlers), the true Scc into a register (each in a
| block of its own), and the shift table's cases and failures.

        .equ    RESULTS, 0x100000
        .equ    SCRATCH, 0x108000
        .equ    TALLY, 0x10F800         | above the stack: the report's counters, longs
        .equ    SECTIONS, TALLY
        .equ    ZERO_DIVIDES, TALLY + 4
        .equ    CHK_TRAPS, TALLY + 8
        .equ    SCC_TRUE, TALLY + 12
        .equ    SHIFT_CASES, TALLY + 16
        .equ    SHIFT_FAILS, TALLY + 20
        .equ    TALLY_LONGS, 6
        .equ    WATCHDOG, 0x300001
        .equ    LATCH_SOURCE_SYS, 0x3A000B
        .equ    LATCH_PALETTE_0, 0x3A001F
        .equ    VRAM_ADDR, 0x3C0000
        .equ    VRAM_DATA, 0x3C0002
        .equ    VRAM_MOD, 0x3C0004
        .equ    IRQ_ACK, 0x3C000C
        .equ    PALETTE, 0x400000
        .equ    BACKDROP, 0x401FFE
        .equ    VRAM_FIX, 0x7000

        .text
        .org    0
vectors:
        .long   0x0010F800              | initial supervisor stack
        .long   0x00C00400              | reset
        .long   fault, fault            | bus error, address error (never raised here)
        .long   skip_insn               | 4 illegal instruction
        .long   zero_divide             | 5 zero divide
        .long   chk_trap                | 6 CHK
        .long   resume                  | 7 TRAPV
        .long   fault                   | 8 privilege violation
        .long   fault                   | 9 trace
        .long   skip_insn               | 10 line A
        .long   skip_insn               | 11 line F
        .rept   12
        .long   fault
        .endr
        .long   resume                  | 24 spurious
        .long   vblank                  | 25 vertical blank: wakes the STOP, ends the spin below
        .long   raster                  | 26 raster timer (never enabled)
        .long   reset_request           | 27 the reset request pending since power-on
        .rept   4                       | 28-31 (never raised)
        .long   resume
        .endr

| The slice-end check of a generated routine: a branch to itself, which ends each slice at
| its own address until the vertical blank's handler steps the stacked PC past it. At a fixed
| address, 0xC00204, for the test that enters the routine with a budget of its own.
        .org    0x200
slice_end:
        move    #0x2000, sr
spin:   bra.s   spin
        move    #0x2700, sr
        rts

| A STOP at a fixed address, 0xC00210, for the test that runs its routine on its own: the
| system_ops section waits here for the vertical blank.
        .org    0x210
wait_vblank:
        stop    #0x2000
        move    #0x2700, sr
        rts

| Writes through the slow paths at a fixed address, 0xC00220, for the test that checks the cycle
| count each one sees: a byte, then a word, then a long (two word writes), with a work-RAM write
| on the fast path between them.
        .org    0x220
slow_writes:
        move.b  d0, (WATCHDOG).l
        move.l  d1, (SCRATCH + 0x300).l
        move.w  #0x8000, (BACKDROP).l
        move.l  d1, (BACKDROP - 6).l
        rts

        .org    0x400
start:
        move.w  #0x2700, sr
        lea     TALLY, a0
        moveq   #TALLY_LONGS - 1, d0
1:      clr.l   (a0)+
        dbra    d0, 1b
        bsr     screen_init

| Each section starts with A5 at the results and is counted when it returns.
        .macro  section name
        lea     RESULTS, a5
        bsr     \name
        addq.l  #1, (SECTIONS).l
        .endm
        section deltas
        section two_operand
        section single_operand
        section shifts
        section shift_table
        section addressing
        section flow
        section conditions
        section bits_and_bcd
        section system_ops
        section slice_end
        bsr     report
| Idle: one watchdog kick per frame, woken by the vertical blank.
idle:   move.b  d0, (WATCHDOG).l
        stop    #0x2000
        move    #0x2700, sr
        bra.s   idle

| Handlers: skip the 2-byte word that raised the exception, or just return. The zero-divide and
| CHK handlers count what they are entered for.
skip_insn:
        addq.l  #2, 2(sp)
resume:
        rte
zero_divide:
        addq.l  #1, (ZERO_DIVIDES).l
        rte
chk_trap:
        addq.l  #1, (CHK_TRAPS).l
        rte
fault:
        bra.s   fault
vblank:
        move.w  #4, (IRQ_ACK).l         | acknowledge the vertical blank
        cmpi.l  #spin, 2(sp)
        bne.s   1f
        addq.l  #2, 2(sp)               | end the spin
1:      rte
raster:
        move.w  #2, (IRQ_ACK).l
        rte
reset_request:
        move.w  #1, (IRQ_ACK).l         | else it is taken again at every unmasking
        rte

| One of each documented cycle delta first, so the first delta lines of the verification show
| each kind: a true Scc into a register, a zero divide, a trapping CHK.
deltas:
        move    #0x04, ccr
        bsr     seq_d3
        moveq   #0, d1
        divu.w  d1, d0
        move.w  #-1, d1
        chk.w   #3, d1
        rts

| ---- value table ---------------------------------------------------------------------------
        .even
values:
        .long   0x00000000, 0x00000001, 0x0000007F, 0x00000080, 0x000000FF, 0x00007FFF
        .long   0x00008000, 0x0000FFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x12345678
        .long   0x9ABCDEF0, 0x00000005, 0x0000003F, 0x00000040, 0x00000021, 0x00000011
        .long   0x00000010, 0x00000009, 0x00010000, 0x00020003, 0x99999999, 0x00550099
values_end:

| Stores the status register after an operation.
        .macro  keep
        move.w  sr, (a5)+
        .endm

| For every pair (d0, d1) of table values, with X set from the pair, run the two-operand kinds.
two_operand:
        lea     values(pc), a0
1:      lea     values(pc), a1
2:      move.b  d0, (WATCHDOG).l
        move.l  (a0), d0
        move.l  (a1), d1
        lea     RESULTS, a5
        .irp    sz, b, w, l
        move.l  d1, d2
        add.\sz d0, d2
        keep
        move.l  d2, (a5)+
        move.l  d1, d2
        sub.\sz d0, d2
        keep
        move.l  d2, (a5)+
        cmp.\sz d0, d1
        keep
        move.l  d1, d2
        and.\sz d0, d2
        keep
        move.l  d2, (a5)+
        move.l  d1, d2
        or.\sz  d0, d2
        keep
        move.l  d2, (a5)+
        move.l  d1, d2
        eor.\sz d0, d2
        keep
        move.l  d2, (a5)+
        move.l  d1, d2
        move    #0x10, ccr
        addx.\sz d0, d2
        keep
        move.l  d2, (a5)+
        move.l  d1, d2
        move    #0x04, ccr
        subx.\sz d0, d2
        keep
        move.l  d2, (a5)+
        move.l  d1, d2
        addi.\sz #0x67, d2
        keep
        subi.\sz #0x7F, d2
        keep
        cmpi.\sz #0x80, d2
        keep
        andi.\sz #0x5A, d2
        keep
        ori.\sz #0x81, d2
        keep
        eori.\sz #0x7F, d2
        keep
        addq.\sz #8, d2
        keep
        subq.\sz #3, d2
        keep
        move.l  d2, (a5)+
        .endr
        move.l  d1, d2
        addi.l  #0x1234567, d2
        keep
        andi.l  #0x5A5A5A5A, d2
        keep
        eori.w  #0xFFFF, d2
        keep
        subi.l  #0x80000000, d2
        keep
        cmpi.l  #0x7FFFFFFF, d2
        keep
        move.l  d2, (a5)+
        | address-register arithmetic
        move.l  d1, a2
        adda.w  d0, a2
        adda.l  d1, a2
        suba.w  d0, a2
        cmpa.w  d0, a2
        keep
        cmpa.l  d1, a2
        keep
        suba.l  d0, a2
        addq.w  #1, a2
        subq.l  #7, a2
        adda.w  #8, a2
        move.l  a2, (a5)+
        | multiply and divide
        move.l  d1, d2
        mulu.w  d0, d2
        keep
        move.l  d2, (a5)+
        move.l  d1, d2
        muls.w  d0, d2
        keep
        move.l  d2, (a5)+
        move.l  d1, d2
        divu.w  d0, d2
        keep
        move.l  d2, (a5)+
        move.l  d1, d2
        divs.w  d0, d2
        keep
        move.l  d2, (a5)+
        move.l  d1, d2
        chk.w   d0, d2
        keep
        | decimal arithmetic
        move.l  d1, d2
        move    #0x10, ccr
        abcd    d0, d2
        keep
        sbcd    d0, d2
        keep
        move.l  d2, (a5)+
        addq.l  #4, a1
        cmpa.l  #values_end, a1
        bne     2b
        addq.l  #4, a0
        cmpa.l  #values_end, a0
        bne     1b
        rts

single_operand:
        lea     values(pc), a0
1:      move.l  (a0)+, d0
        .irp    sz, b, w, l
        move.l  d0, d1
        neg.\sz d1
        keep
        move    #0x14, ccr
        negx.\sz d1
        keep
        not.\sz d1
        keep
        tst.\sz d1
        keep
        move.l  d1, (a5)+
        clr.\sz d1
        keep
        move.l  d1, (a5)+
        .endr
        move.l  d0, d1
        ext.w   d1
        keep
        ext.l   d1
        keep
        swap    d1
        keep
        move.l  d1, (a5)+
        moveq   #-3, d2
        keep
        exg     d0, d2
        exg     a0, a1
        exg     a1, a0
        exg     d2, a3
        exg     d2, a3
        exg     d0, d2
        move.l  d0, d3
        nbcd    d3
        keep
        tas     d3
        keep
        move.l  d3, (a5)+
        cmpa.l  #values_end, a0
        bne     1b
        rts

| Every shift and rotate, by register counts from the table and by immediate counts.
shifts:
        lea     values(pc), a0
1:      lea     values(pc), a1
2:      move.l  (a0), d0
        move.l  (a1), d1
        lea     RESULTS, a5             | each pair's results over the last, below the stack
        .irp    op, asl, asr, lsl, lsr, rol, ror, roxl, roxr
        .irp    sz, b, w, l
        move.l  d1, d2
        move    #0x10, ccr
        \op\().\sz d0, d2
        keep
        move.l  d2, (a5)+
        .endr
        move.l  d1, d2
        \op\().w #1, d2
        \op\().l #8, d2
        \op\().b #3, d2
        keep
        move.l  d2, (a5)+
        move.w  d1, SCRATCH
        \op\().w SCRATCH
        keep
        move.w  SCRATCH, (a5)+
        .endr
        move.b  d0, (WATCHDOG).l
        addq.l  #4, a1
        cmpa.l  #values_end, a1
        bne     2b
        addq.l  #4, a0
        cmpa.l  #values_end, a0
        bne     1b
        rts

| Shifts and rotates by register counts of the width and beyond, against the MC68000 reference:
| past the width LSL, LSR and ASL shift out 0 and ASR the sign (C = X = the last bit out);
| ROL and ROR turn by the count modulo the width, ROXL and ROXR modulo width + 1. A case whose
| result or condition codes differ counts in SHIFT_FAILS, on the report.
        .macro  shcase op, sz, count, value, ccr, want, wantccr
        move.l  #\value, d2
        moveq   #\count, d0
        move    #\ccr, ccr
        \op\().\sz d0, d2
        move    sr, d3
        move.w  d3, (a5)+
        move.l  d2, (a5)+
        addq.l  #1, (SHIFT_CASES).l
        andi.w  #0x1F, d3
        cmpi.w  #\wantccr, d3
        bne.s   1f
        cmpi.l  #\want, d2
        beq.s   2f
1:      addq.l  #1, (SHIFT_FAILS).l
2:
        .endm
shift_table:
        shcase  asr, b, 9, 0x80, 0x00, 0xFF, 0x19
        shcase  asr, b, 63, 0x81, 0x00, 0xFF, 0x19
        shcase  asr, b, 9, 0x7F, 0x11, 0x0, 0x04
        shcase  asr, w, 17, 0xABCD8000, 0x00, 0xABCDFFFF, 0x19
        shcase  asr, w, 63, 0x8001, 0x00, 0xFFFF, 0x19
        shcase  asr, l, 33, 0x80000000, 0x00, 0xFFFFFFFF, 0x19
        shcase  asr, l, 63, 0xC0000001, 0x00, 0xFFFFFFFF, 0x19
        shcase  asr, l, 32, 0x40000000, 0x10, 0x0, 0x04
        shcase  asr, l, 64, 0x80000000, 0x11, 0x80000000, 0x18
        shcase  asl, l, 32, 0x1, 0x00, 0x0, 0x17
        shcase  asl, l, 40, 0x80000000, 0x11, 0x0, 0x06
        shcase  asl, w, 17, 0x0, 0x10, 0x0, 0x04
        shcase  asl, b, 63, 0xFF, 0x10, 0x0, 0x06
        shcase  lsl, l, 32, 0x1, 0x00, 0x0, 0x15
        shcase  lsl, l, 33, 0xFFFFFFFF, 0x11, 0x0, 0x04
        shcase  lsl, b, 9, 0xFF, 0x10, 0x0, 0x04
        shcase  lsr, b, 8, 0x80, 0x00, 0x0, 0x15
        shcase  lsr, b, 9, 0xFF, 0x11, 0x0, 0x04
        shcase  lsr, l, 63, 0xFFFFFFFF, 0x10, 0x0, 0x04
        shcase  rol, b, 8, 0x1, 0x10, 0x1, 0x11
        shcase  rol, b, 9, 0x81, 0x00, 0x3, 0x01
        shcase  rol, l, 32, 0x80000001, 0x00, 0x80000001, 0x09
        shcase  rol, w, 63, 0x8000, 0x11, 0x4000, 0x10
        shcase  ror, w, 17, 0x1, 0x00, 0x8000, 0x09
        shcase  ror, b, 63, 0x1, 0x00, 0x2, 0x00
        shcase  roxl, b, 10, 0x80, 0x00, 0x0, 0x15
        shcase  roxl, l, 63, 0x40000000, 0x00, 0x8000000, 0x00
        shcase  roxr, w, 17, 0x1234, 0x10, 0x1234, 0x11
        shcase  roxr, w, 18, 0x1, 0x00, 0x0, 0x15
        shcase  roxr, b, 63, 0x55, 0x10, 0x55, 0x11
        shcase  roxr, l, 34, 0x80000000, 0x10, 0xC0000000, 0x08
        rts

| Every addressing mode as source and destination.
addressing:
        lea     SCRATCH, a0
        move.l  #0x11223344, d0
        moveq   #4, d1
        move.l  d0, (a0)
        move.l  (a0), d2
        move.w  d0, (a0)+
        move.b  d0, (a0)+
        move.b  -(a0), d3
        move.w  -(a0), d3
        move.l  d0, 8(a0)
        move.w  10(a0), d4
        move.l  d0, 2(a0, d1.w)
        move.l  -2(a0, d1.l), d5
        move.l  a0, a2
        move.w  (a2, a0.w), d6
        move.w  d0, (0x0020).w
        move.l  (0x0020).w, d6
        move.l  d6, (SCRATCH + 0x24).l
        move.w  table(pc), d6
        bra.s   1f
near:   .long   0x01234567, 0x89ABCDEF, 0x0F0F0F0F
1:      move.w  near(pc, d1.w), d6
        move.l  near(pc, d1.l), d6
        move.l  #0xCAFEBABE, (a0)+
        move.l  #0xDEADBEEF, -(a0)
        move.l  (a0)+, -(a0)
        move.w  (a0)+, (a0)+
        move.l  -(a0), 4(a0)
        move.b  #0x5A, -(sp)
        move.b  (sp)+, d6
        move.l  a7, d6
        movea.w d0, a3
        movea.l (a0), a4
        movea.w #-2, a3
        lea     4(a0, d1.w), a4
        lea     table(pc), a4
        pea     12(a0)
        pea     (SCRATCH).l
        move.l  (sp)+, d6
        move.l  (sp)+, d6
        cmpm.b  (a0)+, (a2)+
        keep
        cmpm.w  (a0)+, (a2)+
        keep
        cmpm.l  (a0)+, (a2)+
        keep
        lea     SCRATCH + 0x40, a0
        move.l  #0x01020304, d0
        movep.w d0, 0(a0)
        movep.l d0, 1(a0)
        movep.w 0(a0), d1
        movep.l 1(a0), d2
        movem.l d0-d7/a0-a6, -(sp)
        movem.w d0-d3/a0, -(sp)
        movem.w (sp)+, d0-d3/a0
        movem.l (sp)+, d0-d7/a0-a6
        movem.l d0-d2/a4, (a0)
        movem.w d1/a1, 16(a0)
        movem.l (a0), d4-d6/a1
        movem.w 16(a0), d1/a1
        movem.l d0/d1, (SCRATCH + 0x80).l
        movem.l (SCRATCH + 0x80).l, d2/d3
        movem.l table(pc), d2/d3
        lea     SCRATCH + 0x100, a0
        movem.l d0-d3, -(a0)
        movem.l (a0)+, a1-a3/d0
        move.l  a0, (a5)+
        | byte and word read-modify-write on memory through every writable mode
        lea     SCRATCH + 0x200, a0
        move.l  #0x80FF7F01, (a0)
        addq.b  #1, (a0)
        subq.w  #1, 2(a0)
        neg.l   (a0)
        not.w   (a0)+
        addx.w  -(a0), -(a0)
        subx.l  -(a0), -(a0)
        addi.l  #0x10000, (SCRATCH + 0x200).l
        eor.w   d0, (SCRATCH + 0x202).l
        or.b    d0, 1(a0, d1.w)
        and.l   d0, (a0)
        add.w   d0, (a0)
        sub.l   d0, (a0)
        clr.b   (a0)+
        clr.w   -(a0)
        tst.l   (a0)
        keep
        move.l  (a0), (a5)+
        rts
        .even
table:
        .long   0x01234567, 0x89ABCDEF, 0x0F0F0F0F, 0xF0F0F0F0

| Branches on every condition, DBcc, Scc, calls and returns through each form, a jump table.
flow:
        lea     values(pc), a0
1:      move.l  (a0)+, d0
        move.l  d0, d1
        cmp.l   #0x80, d1
        .irp    cc, hi, ls, cc, cs, ne, eq, vc, vs, pl, mi, ge, lt, gt, le
        b\cc    2f
        addq.l  #1, d2
2:      bsr     s\cc\()_d3
        move.b  d3, (a5)+
        s\cc    (a5)+
        b\cc\().w 3f
        addq.l  #1, d2
3:
        .endr
        bsr     st_d3
        bsr     sf_d3
        move.l  d2, (a5)+
        cmpa.l  #values_end, a0
        bne     1b
        | DBcc loops: counted, early exit, and a counter that starts at 0
        moveq   #5, d1
4:      addq.l  #1, d2
        dbra    d1, 4b
        moveq   #0, d1
5:      addq.l  #1, d2
        dbra    d1, 5b
        move.l  #0x0003FFFF, d1
6:      cmp.w   #0xFFFE, d1
        dbeq    d1, 6b
        move.l  d1, (a5)+
        moveq   #3, d1
7:      tst.w   d1
        dbne    d1, 7b
        | calls
        bsr.s   leaf
        bsr.w   leaf
        jsr     leaf(pc)
        jsr     (leaf).l
        lea     leaf(pc), a1
        jsr     (a1)
        jsr     2(a1)
        moveq   #4, d1
        jsr     -2(a1, d1.w)
        | a jump table
        moveq   #0, d1
8:      move.w  jumps(pc, d1.w), d3
        jmp     jumps(pc, d3.w)
jumps:  .short  j0 - jumps, j1 - jumps, j2 - jumps
j0:     addq.l  #1, d2
        bra.s   9f
j1:     addq.l  #2, d2
        bra.s   9f
j2:     addq.l  #3, d2
9:      addq.w  #2, d1
        cmp.w   #6, d1
        bne.s   8b
        lea     far_jmp(pc), a1         | away and back: far_jmp is only reached through A1
        jmp     (a1)
11:     move.l  d2, (a5)+
        link    a6, #-8
        move.l  d2, -4(a6)
        unlk    a6
        link    a7, #0
        unlk    a7                      | A7 is the long LINK stored: 4 below where it was
        addq.l  #4, sp
        rts
leaf:
        nop
        nop
        nop
        addq.l  #1, d2
        rts
far_jmp:
        jmp     (11b).l

| Every condition of Scc, Bcc and DBcc under each of the 16 combinations of N, Z, V and C, set
| by MOVE to CCR right before the instruction, so verification compares each condition's
| outcome for every input it can see. Scc writes memory (a register would add a documented
| cycle delta per true case); DBcc runs with a count that branches and with one that runs out.
conditions:
        moveq   #0, d4
1:      .irp    cc, t, f, hi, ls, cc, cs, ne, eq, vc, vs, pl, mi, ge, lt, gt, le
        move    d4, ccr
        s\cc    (a5)+
        .endr
        .irp    cc, hi, ls, cc, cs, ne, eq, vc, vs, pl, mi, ge, lt, gt, le
        move    d4, ccr
        b\cc\().s 2f
        addq.l  #1, d2
2:
        .endr
        .irp    cc, t, f, hi, ls, cc, cs, ne, eq, vc, vs, pl, mi, ge, lt, gt, le
        moveq   #1, d5
        and.w   d4, d5
        move    d4, ccr
        db\cc   d5, 3f
        addq.l  #1, d2
3:      move.w  d5, (a5)+
        .endr
        move.l  d2, (a5)+
        addq.w  #1, d4
        cmp.w   #16, d4
        bne     1b
        rts

| Scc into D3, one routine each: the interpreter charges 2 cycles more than the routine for a
| true Scc into a register, so each such block differs by exactly 2 and is counted here. ST is
| not: its table cost already holds the 2. The flags are kept for the caller.
st_d3:
        st      d3
        rts
        .irp    cc, f, hi, ls, cc, cs, ne, eq, vc, vs, pl, mi, ge, lt, gt, le
s\cc\()_d3:
        s\cc    d3
        move    sr, -(sp)
        tst.b   d3
        beq.s   1f
        addq.l  #1, (SCC_TRUE).l
1:      move    (sp)+, ccr
        rts
        .endr

bits_and_bcd:
        lea     values(pc), a0
1:      move.l  (a0)+, d0
        move.l  d0, d1
        .irp    op, btst, bchg, bclr, bset
        \op     d0, d1
        keep
        \op     #5, d1
        keep
        \op     #33, d1
        keep
        move.b  d0, SCRATCH
        \op     d0, SCRATCH
        keep
        \op     #9, SCRATCH
        keep
        .endr
        move.l  d1, (a5)+
        move.w  SCRATCH, (a5)+
        lea     SCRATCH + 0x10, a1
        move.l  d0, (a1)+
        move.l  d1, (a1)+
        move    #0x10, ccr
        abcd    -(a1), -(a1)
        sbcd    -(a1), -(a1)
        keep
        nbcd    (a1)
        tas     (a1)
        keep
        move.l  SCRATCH + 0x10, (a5)+
        cmpa.l  #values_end, a0
        bne     1b
        rts

| Status register and condition codes, user stack pointer, exceptions raised by the program.
system_ops:
        move.w  sr, d0
        move.w  d0, (a5)+
        move.w  sr, (a5)+
        ori     #0x1F, ccr
        keep
        andi    #0x15, ccr
        keep
        eori    #0x0A, ccr
        keep
        move    #0x00, ccr
        move    d0, ccr
        move.w  #0x0013, SCRATCH
        move    SCRATCH, ccr
        keep
        ori     #0x0700, sr
        andi    #0xF8FF, sr
        eori    #0x0700, sr
        move    #0x2700, sr
        move.w  #0x2704, SCRATCH
        move    SCRATCH, sr
        keep
        lea     0x10E000, a1
        move.l  a1, usp
        | wait for the vertical blank, then mask interrupts again (ahead of the exceptions, which
        | discovery does not see past, so that the routines at fixed addresses are found)
        bsr     wait_vblank
        keep
        bsr     slow_writes
        | exceptions: zero divide, CHK both ways, TRAPV, illegal, line A, line F
        moveq   #0, d1
        divu.w  d1, d0
        divs.w  #0, d0
        move.w  #5, d1
        chk.w   #3, d1
        move.w  #-1, d1
        chk.w   #3, d1
        move    #0x02, ccr
        trapv
        move    #0x00, ccr
        trapv
        illegal
        .short  0xA123
        .short  0xF123
        keep
        move.l  d0, (a5)+
        rts

| ---- the report ----------------------------------------------------------------------------
| The fix layer from the system ROM's font (palette 1: colours 1-15 distinct greys), the
| backdrop black, the fix map blank.
screen_init:
        move.b  d0, (LATCH_SOURCE_SYS).l
        move.b  d0, (LATCH_PALETTE_0).l
        move.w  #1, (VRAM_MOD).l
        move.w  #VRAM_FIX, (VRAM_ADDR).l
        moveq   #0, d1
        move.w  #0x4FF, d0
1:      move.w  d1, (VRAM_DATA).l
        dbra    d0, 1b
        lea     PALETTE + 32, a0
        moveq   #15, d0
2:      move.w  d1, (a0)+
        addi.w  #0x0111, d1
        dbra    d0, 2b
        move.w  #0x8000, (BACKDROP).l
        rts

| One line per entry from row 4, column 2: the text, then the tally's eight hex digits.
report:
        lea     report_lines(pc), a2
        moveq   #4, d1
1:      move.l  (a2)+, d0
        beq.s   3f
        movea.l d0, a0
        moveq   #2, d0
        bsr     print
        move.l  (a2)+, d0
        beq.s   2f
        movea.l d0, a1
        move.l  (a1), d2
        bsr     hex8
2:      addq.w  #1, d1
        bra.s   1b
3:      rts

| Writes the 0-terminated text at a0 from fix column d0, row d1 and leaves the port on the
| next cell: the fix map is stored column by column, 32 words a column.
print:
        move.w  #32, (VRAM_MOD).l
        lsl.w   #5, d0
        add.w   d1, d0
        addi.w  #VRAM_FIX, d0
        move.w  d0, (VRAM_ADDR).l
1:      moveq   #0, d3
        move.b  (a0)+, d3
        beq.s   2f
        ori.w   #0x1000, d3
        move.w  d3, (VRAM_DATA).l
        bra.s   1b
2:      rts

| Writes d2 as eight hexadecimal digits where print stopped.
hex8:
        moveq   #7, d4
1:      rol.l   #4, d2
        moveq   #15, d3
        and.w   d2, d3
        move.b  hexdigits(pc, d3.w), d3
        ori.w   #0x1000, d3
        move.w  d3, (VRAM_DATA).l
        dbra    d4, 1b
        rts
hexdigits:
        .ascii  "0123456789ABCDEF"

        .even
report_lines:
        .long   txt_end, 0
        .long   txt_sections, SECTIONS
        .long   txt_zero_divides, ZERO_DIVIDES
        .long   txt_chk_traps, CHK_TRAPS
        .long   txt_scc_true, SCC_TRUE
        .long   txt_shift_cases, SHIFT_CASES
        .long   txt_shift_fails, SHIFT_FAILS
        .long   0
txt_end:          .asciz  "CORPUS END"
txt_sections:     .asciz  "SECTIONS    "
txt_zero_divides: .asciz  "ZERO DIVIDE "
txt_chk_traps:    .asciz  "CHK TRAP    "
txt_scc_true:     .asciz  "SCC TRUE    "
txt_shift_cases:  .asciz  "SHIFT CASES "
txt_shift_fails:  .asciz  "SHIFT FAILS "
