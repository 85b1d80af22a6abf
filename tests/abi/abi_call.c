/* The assembly behind abi_call_run (see abi_call.h), for i386 and x86-64. */
#include "abi_call.h"

#if defined(__i386__)

/* ebx holds the state pointer throughout, so it is checked by use. */
const uintptr_t abi_saved_expected[ABI_SAVED_REGISTERS] = {0x51C0FFEEu, 0xD1CEB00Cu, 0x0BADF00Du,
                                                           0, 0};
const char* const abi_saved_names[ABI_SAVED_REGISTERS] = {"esi", "edi", "ebp", "-", "-"};

__asm__(
    ".text\n"
    ".globl abi_call_run\n"
    ".type abi_call_run, @function\n"
    "abi_call_run:\n"
    "  pushl %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 20(%esp), %eax\n"      /* run */
    "  movl 24(%esp), %ecx\n"      /* record */
    "  movl 28(%esp), %ebx\n"      /* state */
    "  movl %esp, 0(%ebx)\n"
    "  movl $0x51C0FFEE, %esi\n"
    "  movl $0xD1CEB00C, %edi\n"
    "  movl $0x0BADF00D, %ebp\n"
    "  subl $8, %esp\n"            /* 16-byte alignment at the call */
    "  pushl %ecx\n"
    "  call *%eax\n"
    "  addl $12, %esp\n"           /* cdecl: the caller removes the argument */
    "  movl %esp, 4(%ebx)\n"
    "  movl %esi, 8(%ebx)\n"
    "  movl %edi, 12(%ebx)\n"
    "  movl %ebp, 16(%ebx)\n"
    "  movl $0, 20(%ebx)\n"
    "  movl $0, 24(%ebx)\n"
    "  movl %eax, 28(%ebx)\n"
    "  movl 0(%ebx), %esp\n"       /* whatever happened, return on our own frame */
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n"
    ".size abi_call_run, .-abi_call_run\n");

#elif defined(__x86_64__)

/* rbx holds the state pointer throughout, so it is checked by use. */
const uintptr_t abi_saved_expected[ABI_SAVED_REGISTERS] = {
    (uintptr_t)0x0BADF00D0BADF00Dull, (uintptr_t)0x1212121212121212ull,
    (uintptr_t)0x1313131313131313ull, (uintptr_t)0x1414141414141414ull,
    (uintptr_t)0x1515151515151515ull};
const char* const abi_saved_names[ABI_SAVED_REGISTERS] = {"rbp", "r12", "r13", "r14", "r15"};

__asm__(
    ".text\n"
    ".globl abi_call_run\n"
    ".type abi_call_run, @function\n"
    "abi_call_run:\n"
    "  pushq %rbp\n"
    "  pushq %rbx\n"
    "  pushq %r12\n"
    "  pushq %r13\n"
    "  pushq %r14\n"
    "  pushq %r15\n"
    "  movq %rdx, %rbx\n"          /* state */
    "  movq %rsp, 0(%rbx)\n"
    "  movq %rdi, %rax\n"          /* run */
    "  movq %rsi, %rdi\n"          /* record: the one argument */
    "  movabsq $0x0BADF00D0BADF00D, %rbp\n"
    "  movabsq $0x1212121212121212, %r12\n"
    "  movabsq $0x1313131313131313, %r13\n"
    "  movabsq $0x1414141414141414, %r14\n"
    "  movabsq $0x1515151515151515, %r15\n"
    "  subq $8, %rsp\n"            /* 16-byte alignment at the call */
    "  call *%rax\n"
    "  addq $8, %rsp\n"
    "  movq %rsp, 8(%rbx)\n"
    "  movq %rbp, 16(%rbx)\n"
    "  movq %r12, 24(%rbx)\n"
    "  movq %r13, 32(%rbx)\n"
    "  movq %r14, 40(%rbx)\n"
    "  movq %r15, 48(%rbx)\n"
    "  movq %rax, 56(%rbx)\n"
    "  movq 0(%rbx), %rsp\n"
    "  popq %r15\n"
    "  popq %r14\n"
    "  popq %r13\n"
    "  popq %r12\n"
    "  popq %rbx\n"
    "  popq %rbp\n"
    "  ret\n"
    ".size abi_call_run, .-abi_call_run\n");

#else
#error "the ABI host is written for i386 and x86-64"
#endif

__asm__(".section .note.GNU-stack,\"\",@progbits\n.text\n");
