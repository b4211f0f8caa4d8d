// The DOS program's start and its interrupt entries. The compiler's 16-bit
// code uses 32-bit registers and addresses; every segment register holds the
// program's one segment and the high half of ESP stays 0.
    .code16

// ---------------------------------------------------------------------------
// Start: DOS leaves DS and ES at the program segment prefix and CS at the
// image (dos_image.ld). The command tail is taken from the prefix before DS
// leaves it; BSS is cleared first, as the tail lies in it.
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    cld
    mov %cs, %ax
    mov %ax, %es
    mov $__bss_start, %di
    mov $_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb
    mov $0x80, %si
    mov $dos_command_tail, %di
    mov $128, %cx
    rep movsb
    mov %cs, %ax
    mov %ax, %ds
    cli
    mov %ax, %ss
    xor %esp, %esp               // the stack starts at the segment's top
    sti
    xor %ebp, %ebp
    // Static constructors, in the order the linker laid them out.
    mov $__init_array_start, %esi
1:  cmp $__init_array_end, %esi
    jae 2f
    calll *(%esi)
    add $4, %esi
    jmp 1b
2:  pushl $0                     // argv: the tail is read from the prefix
    pushl $0                     // argc
    calll main
    mov $0x4C00, %ax             // main never returns; should it, status 0
    int $0x21

    .text
// ---------------------------------------------------------------------------
// Interrupts 00h, 23h and 3Fh: the routine never returns. It is called on the
// program's stack with the interrupted address, made relative to the program's
// segment: (CS - segment) * 16 + IP as a 32-bit number.
.macro ROUTINE_ENTRY name, routine
    .globl \name
\name:
    cld
    pop %bx                      // IP
    pop %cx                      // CS
    add $2, %sp                  // flags
    mov %cs, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ss, %dx
    cmp %ax, %dx
    je 1f
    cli                          // a foreign stack: the program's top is free
    mov %ax, %ss
    xor %esp, %esp
1:  sti
    movzwl %sp, %esp
    movzwl %cx, %ecx
    movzwl %ax, %eax
    sub %eax, %ecx
    shl $4, %ecx
    movzwl %bx, %ebx
    add %ebx, %ecx
    pushl %ecx
    calll *\routine
    hlt
.endm

    ROUTINE_ENTRY dos_division_entry, dos_division_routine
    ROUTINE_ENTRY dos_break_entry, dos_break_routine
    ROUTINE_ENTRY dos_overlay_entry, dos_overlay_routine

// ---------------------------------------------------------------------------
// Interrupt 24h. DOS calls it on the program's stack, above the registers that
// the failing interrupt 21h call was made with:
//   IP CS FLAGS (of this call), AX BX CX DX SI DI BP DS ES, IP CS FLAGS (of 21h).
// The entry does not return to DOS: it drops its own return address, calls
// the handler with the error number (DI's low byte) and the failing function
// (the saved AH), whose DOS call puts DOS's state right again, and returns
// from the interrupted 21h call with carry set and the handler's code in AX.
    .globl dos_critical_entry
dos_critical_entry:
    cld
    add $6, %sp
    mov %sp, %bp
    mov %cs, %ax
    mov %ax, %ds
    mov %ax, %es
    sti
    movzwl %sp, %esp
    movzbl 1(%bp), %eax          // the function: AH of the saved AX
    pushl %eax
    mov %di, %ax
    movzbl %al, %eax             // the error number
    pushl %eax
    calll *dos_critical_handler
    add $8, %sp
    mov %sp, %bp
    mov %ax, (%bp)               // the call answers with the handler's code
    pop %ax
    pop %bx
    pop %cx
    pop %dx
    pop %si
    pop %di
    pop %bp
    pop %ds
    pop %es
    push %bp
    mov %sp, %bp
    orw $1, 6(%bp)               // carry in the flags that IRET restores
    pop %bp
    iret

    .section .note.GNU-stack, "", @progbits
