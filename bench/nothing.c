/* SPDX-License-Identifier: MIT */
/* The floor: a process that does nothing. */
int main(void) { return 0; }
