float f(in float a, out vec3 b);
float f(in float a, out vec3 b) { if(a > 0.0) return a ? 1.0 : -a; else { b = vec3(a); discard; } x <<= 1e5+3; y = !!a && b.x || ~c[1].z--; }
/* open