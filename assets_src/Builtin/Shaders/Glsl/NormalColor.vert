#version 330 core
// Untextured 2-D shapes in units of the current target, origin at the top-left corner.
in vec3 a_position;
in vec4 a_color;

// Row-vector matrix sent row by row: GLSL sees its transpose, so matrix * v is v * matrix.
uniform mat4 u_projection;
// (1, 1) on the window; (1, -1) inside a render target, whose rows are stored top row first so
// that its texture samples like a loaded image.
uniform vec2 pos_fix;

out vec4 v_color;

void main()
{
    vec4 p = u_projection * vec4(a_position, 1.0);
    gl_Position = vec4(p.x * pos_fix.x, p.y * pos_fix.y, p.z, p.w);
    v_color = a_color;
}
