; blink.asm - runs a single lit LED along port 1 of an 8051.
; LEDs are wired from VCC through a resistor to each P1 pin, so a 0 bit
; lights its LED. About half a second per step with a 12 MHz crystal.
;
; Assemble with as31:  as31 -Fbin blink.asm   (gives blink.bin; ship it as blink.rom)

        .org    0000h
start:  mov     a, #0feh        ; P1.0 lit first
loop:   mov     p1, a
        acall   delay
        rl      a               ; next LED
        sjmp    loop

; 5 x 200 x 250 passes of a 2-cycle DJNZ: 500,000 cycles, 0.5 s at 12 MHz.
delay:  mov     r5, #5
d0:     mov     r7, #200
d1:     mov     r6, #250
d2:     djnz    r6, d2
        djnz    r7, d1
        djnz    r5, d0
        ret

        .end
